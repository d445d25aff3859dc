#include "json/fast_reader.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quorvane::json {

// --- strings holding escapes (the reader stands on the opening quote)

// The first run, up to `stop`, is already scanned and checked. A string is decoded into a buffer of the
// reader and copied out, so that it is allocated once at its length.
bool FastReader::read_escaped_string(std::string& out, const char* stop, bool non_ascii) {
    const char* run = p_ + 1;
    std::string& decoded = &out == &scratch_ ? scratch_ : decoded_;
    decoded.clear();
    for (;;) {
        if (stop == end_) return false;
        if (non_ascii && !scan::well_formed_utf8(run, stop, end_)) return false;
        append_wiping(decoded, run, std::size_t(stop - run));
        if (*stop == '"') {
            p_ = stop + 1;
            if (&decoded != &out) out.assign(decoded);
            return true;
        }
        if (*stop != '\\') return false;  // a control character
        p_ = stop + 1;
        if (!read_escape(&decoded)) return false;
        run = p_;
        non_ascii = false;
        stop = scan::string_run_end(run, end_, non_ascii);
    }
}

bool FastReader::skip_string() {
    const char* run = p_ + 1;
    for (;;) {
        bool non_ascii = false;
        const char* stop = scan::string_run_end(run, end_, non_ascii);
        if (stop == end_) return false;
        if (non_ascii && !scan::well_formed_utf8(run, stop, end_)) return false;
        if (*stop == '"') {
            p_ = stop + 1;
            return true;
        }
        if (*stop != '\\') return false;
        p_ = stop + 1;
        if (!read_escape(nullptr)) return false;
        run = p_;
    }
}

bool FastReader::read_hex4(std::uint16_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_digit(static_cast<unsigned char>(*p_++));
        if (digit < 0) return false;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return true;
}

// One escape, the backslash consumed: decoded into *out, or only checked for its form when out is null
// (a string passed over may hold any \u escape, as for the exact reader).
bool FastReader::read_escape(std::string* out) {
    if (p_ == end_) return false;
    char letter = *p_++;
    if (out) reserve_wiping(*out, 4);  // room for the longest UTF-8 form
    if (letter != 'u') {
        char decoded = escaped_byte(letter);
        if (decoded == 0) return false;
        if (out) *out += decoded;
        return true;
    }
    std::uint16_t lead = 0;
    if (!read_hex4(lead)) return false;
    if (!out) return true;
    if (lead >= 0xDC00 && lead <= 0xDFFF) return false;
    if (lead < 0xD800 || lead > 0xDBFF) {
        append_utf8(*out, lead);
        return true;
    }
    // A leading surrogate is followed by the escape of a trailing one.
    std::uint16_t trail = 0;
    if (!take("\\u") || !read_hex4(trail) || trail < 0xDC00 || trail > 0xDFFF) return false;
    append_utf8(*out, ((static_cast<std::uint32_t>(lead - 0xD800) << 10) | (trail - 0xDC00)) + 0x10000);
    return true;
}

// --- numbers

namespace {

// The end of a number's text by the JSON grammar from `p`, or null when it breaks the grammar.
// `floating` tells a fraction or an exponent.
const char* number_end(const char* p, const char* end, bool& floating) {
    if (p < end && *p == '-') ++p;
    if (p == end) return nullptr;
    if (*p == '0') {
        ++p;
        if (p < end && scan::is_digit(*p)) return nullptr;
    } else if (*p >= '1' && *p <= '9') {
        while (p < end && scan::is_digit(*p)) ++p;
    } else {
        return nullptr;
    }
    floating = false;
    if (p < end && *p == '.') {
        floating = true;
        ++p;
        if (p == end || !scan::is_digit(*p)) return nullptr;
        while (p < end && scan::is_digit(*p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        floating = true;
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !scan::is_digit(*p)) return nullptr;
        while (p < end && scan::is_digit(*p)) ++p;
    }
    return p;
}

}  // namespace

bool FastReader::read_number(JsonValue& out) {
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (read_integer(magnitude, negative)) {
        if (negative) {
            out = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
        } else {
            out = magnitude;
        }
        return true;
    }
    // A fraction or an exponent; integers beyond 64 bits, -0 and magnitudes out of a double's range are
    // left to the exact reader.
    bool floating = false;
    const char* last = number_end(p_, end_, floating);
    if (!last || !floating) return false;
    double value = 0;
    auto result = std::from_chars(p_, last, value);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) return false;
    out = value;
    p_ = last;
    return true;
}

bool FastReader::skip_number() {
    bool floating = false;
    const char* last = number_end(p_, end_, floating);
    if (!last) return false;
    p_ = last;
    return true;
}

// --- whole values

bool FastReader::read_value(JsonValue& out) {
    int c = peek();
    switch (c) {
        case 'n':
            if (!take("null")) return false;
            out = nullptr;
            return true;
        case 't':
            if (!take("true")) return false;
            out = true;
            return true;
        case 'f':
            if (!take("false")) return false;
            out = false;
            return true;
        case '"': {
            std::string text;
            if (!read_string(text)) return false;
            out = std::move(text);
            return true;
        }
        case '[': {
            if (!enter()) return false;
            ++p_;
            out = JsonValue::array();
            if (peek() != ']') {
                for (;;) {
                    JsonValue element;
                    if (!read_value(element)) return false;
                    out.push_back(std::move(element));
                    int next = peek();
                    if (next == ']') break;
                    if (next != ',') return false;
                    ++p_;
                }
            }
            ++p_;
            leave();
            return true;
        }
        case '{': {
            if (!enter()) return false;
            ++p_;
            out = JsonValue::object();
            if (peek() != '}') {
                for (;;) {
                    std::string_view key;
                    if (peek() != '"' || !read_key(key)) return false;
                    std::string name(key);
                    JsonValue member;
                    if (!colon() || !read_value(member)) return false;
                    out[std::move(name)] = std::move(member);  // a repeated name keeps its last value
                    int next = peek();
                    if (next == '}') break;
                    if (next != ',') return false;
                    ++p_;
                }
            }
            ++p_;
            leave();
            return true;
        }
        default:
            if (c == '-' || scan::is_digit(static_cast<char>(c))) return read_number(out);
            return false;
    }
}

bool FastReader::skip_value() {
    // Iterative, like the exact reader's, so that any depth passes without growing the call stack.
    std::string open;  // one byte per open container: '[' or '{'
    auto member_name = [&] { return peek() == '"' && skip_string() && colon(); };
    for (;;) {
        int c = peek();
        switch (c) {
            case 'n':
                if (!take("null")) return false;
                break;
            case 't':
                if (!take("true")) return false;
                break;
            case 'f':
                if (!take("false")) return false;
                break;
            case '"':
                if (!skip_string()) return false;
                break;
            case '[':
            case '{': {
                ++p_;
                int next = peek();
                if (next == (c == '[' ? ']' : '}')) {
                    ++p_;
                    break;
                }
                open.push_back(static_cast<char>(c));
                if (c == '{' && !member_name()) return false;
                continue;
            }
            default:
                if (c == '-' || scan::is_digit(static_cast<char>(c))) {
                    if (!skip_number()) return false;
                    break;
                }
                return false;
        }
        // After a complete value: close what ends here, or go on to the next element or member.
        for (;;) {
            if (open.empty()) return true;
            char frame = open.back();
            int next = peek();
            if (next == ',') {
                ++p_;
                if (frame == '{' && !member_name()) return false;
                break;
            }
            if (next != (frame == '[' ? ']' : '}')) return false;
            ++p_;
            open.pop_back();
        }
    }
}

}  // namespace quorvane::json
