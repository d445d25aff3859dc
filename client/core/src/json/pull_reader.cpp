/*
 * Reads JSON text strictly in one forward pass and, at the first fault, gives an error with its
 * line and column. The methods share one cursor, index_, and most expect it on the first byte of
 * what they read and leave it just behind. A caller walks an object by repeating next_member,
 * read_key, member_colon and a value read until next_member says false, then calls end_object;
 * lists go the same way with next_element and end_array. The whole-value methods at the end build
 * a value, pass over one, or describe one of the wrong type.
 */
#include "json/pull_reader.hpp"

#include "common/utf8.hpp"
#include "common/wipe.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorvane::json {

namespace {

// Takes an int so that the negative end marker of peek() can be passed in directly and counts as
// no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// True when one of the eight bytes is a quote, a backslash, a control character or not ASCII.
inline bool needs_attention(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // The XOR turns a matching byte into zero, and subtracting one from a zero byte sets its high
    // bit. A borrow can also flag the byte above a match, so the result tells that the word holds
    // such a byte, not where; without a match there is no borrow and no false alarm.
    std::uint64_t quote = word ^ (ones * '"');
    std::uint64_t backslash = word ^ (ones * '\\');
    std::uint64_t flags =
        ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word) | word;
    return (flags & highs) != 0;
}

constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

// Appends one code point in one to four bytes: 0x20AC becomes E2 82 AC. The range is not checked
// here, so the caller must keep out surrogates and values above 0x10FFFF; read_escape does so by
// pairing surrogates before it calls.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns 0 for a letter that is no one-byte escape, which is free as a marker because none of
// these escapes yields a zero byte. The letter u also gives 0, so the caller must test for it
// separately.
char escaped_byte(char letter) {
    switch (letter) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return 0;
    }
}

TextPosition PullReader::position_of(std::size_t index) const {
    std::string_view before(data_, index);
    std::size_t last_newline = before.rfind('\n');
    std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + start_of_line, '\n'));
    return {line, index - start_of_line};
}

// The cursor stands behind the last byte taken, so the column names that byte counted from 1. This
// is why many branches step over a bad byte before they fail.
JsonError PullReader::error(std::string message) const {
    return JsonError{std::move(message), position_of(index_), {}};
}

// For a byte that was looked at but not taken: one is added so that the column names it in the
// same way. At the end of the text there is no such byte, and the cap keeps the place inside.
JsonError PullReader::peek_error(std::string message) const {
    return JsonError{std::move(message), position_of(std::min(index_ + 1, size_)), {}};
}

// --- strings

// Passes over printable ASCII other than the quote and the backslash, eight bytes at a time.
void PullReader::skip_plain_text() {
    // The bound keeps the eight-byte load inside the text, and memcpy allows any alignment. A word
    // that needs attention is left whole to the loop below, which finds the exact byte.
    while (index_ + 8 <= size_) {
        std::uint64_t word;
        std::memcpy(&word, data_ + index_, 8);
        if (needs_attention(word)) break;
        index_ += 8;
    }
    while (index_ < size_) {
        unsigned char c = static_cast<unsigned char>(data_[index_]);
        // Bytes of 0x80 and above stop the run too, because they need the UTF-8 check that
        // scan_string makes.
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return;
        ++index_;
    }
}

Status PullReader::read_string(std::string& out) { return scan_string(&out); }

// Reads a string standing on its opening quote: decoded into *out, or only checked when out is null.
Status PullReader::scan_string(std::string* out) {
    ++index_;  // opening quote
    if (out) out->clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_);
    bool malformed = false;  // reported behind the closing quote, once the whole string is read
    // Start of the bytes read but not yet copied. They are copied in one piece when a quote or an
    // escape ends the run, so text without escapes costs a single append.
    std::size_t run = index_;
    for (;;) {
        skip_plain_text();
        if (index_ >= size_) return fail("EOF while parsing a string");
        unsigned char c = bytes[index_];
        if (c == '"') {
            if (out) append_wiping(*out, data_ + run, index_ - run);
            ++index_;
            if (malformed) return fail("invalid unicode code point");
            return {};
        }
        if (c == '\\') {
            // The plain text must go out before the escape is decoded, since read_escape appends
            // directly behind it.
            if (out) append_wiping(*out, data_ + run, index_ - run);
            ++index_;
            if (auto status = read_escape(out); !status) return status;
            run = index_;
            continue;
        }
        if (c < 0x20) {
            ++index_;
            return fail(kControlCharacter);
        }
        // A well-formed sequence is stepped over whole and stays in the run, so it is copied
        // unchanged with its neighbours.
        if (std::size_t n = utf8_sequence_length(bytes + index_, bytes + size_); n > 0) {
            index_ += n;
        } else {
            // Only one byte is passed, so the scan picks up again at the next byte and can still
            // find the closing quote. A missing quote or a bad escape further on is therefore
            // reported in place of this fault.
            malformed = true;
            ++index_;
        }
    }
}

// Four hexadecimal digits; an error stands at the first byte that is not one.
Read<std::uint16_t> PullReader::read_hex4() {
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (index_ >= size_) return fail("EOF while parsing a string");
        // The byte is taken before it is judged, so an error names it. The digits 00e9 build up as
        // 0, 0, 14, 233; four digits cannot exceed sixteen bits.
        int digit = hex_digit(static_cast<unsigned char>(data_[index_++]));
        if (digit < 0) return fail("invalid escape");
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

// Decodes one escape into *out; the backslash is already consumed. When out is null the escape is only
// checked for its form: a string passed over may hold any \u escape, lone surrogates included.
Status PullReader::read_escape(std::string* out) {
    if (index_ >= size_) return fail("EOF while parsing a string");
    char c = data_[index_++];
    char decoded = escaped_byte(c);
    if (decoded == 0 && c != 'u') return fail("invalid escape");
    if (out) reserve_wiping(*out, 4);  // room for the longest UTF-8 form
    if (c != 'u') {
        if (out) *out += decoded;
        return {};
    }
    auto first = read_hex4();
    if (!first) return std::unexpected(first.error());
    // A skipped surrogate pair is not joined: its second half is simply met by scan_string as the
    // next escape.
    if (!out) return {};
    std::uint16_t lead = *first;
    // A trailing surrogate cannot come first.
    if (lead >= 0xDC00 && lead <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    // Outside the surrogate range the four digits are the whole code point.
    if (lead < 0xD800 || lead > 0xDBFF) {
        append_utf8(*out, lead);
        return {};
    }
    // A leading surrogate must be followed by the escape of a trailing one.
    if (index_ >= size_) return fail("EOF while parsing a string");
    if (data_[index_] != '\\') {
        ++index_;
        return fail("unexpected end of hex escape");
    }
    ++index_;
    if (index_ >= size_) return fail("EOF while parsing a string");
    if (data_[index_] != 'u') {
        ++index_;
        return fail("unexpected end of hex escape");
    }
    ++index_;
    auto second = read_hex4();
    if (!second) return std::unexpected(second.error());
    std::uint16_t trail = *second;
    if (trail < 0xDC00 || trail > 0xDFFF) return fail("lone leading surrogate in hex escape");
    // Each half carries ten bits, and the pair counts from 0x10000. For D83D DE00 the parts are
    // 0x3D and 0x200, which join to 0xF600 and give 0x1F600.
    std::uint32_t code = ((static_cast<std::uint32_t>(lead - 0xD800) << 10) | (trail - 0xDC00)) + 0x10000;
    append_utf8(*out, code);
    return {};
}

Read<std::string_view> PullReader::read_key() {
    // Most names hold no escape: hand out a view of the text itself.
    const std::size_t quote = index_;
    // The cursor must stand on the opening quote. The returned view points either into the text or
    // into scratch_; in the second case a later name with an escape overwrites it, so a caller
    // that reads on must copy the name first.
    ++index_;
    skip_plain_text();
    if (index_ < size_ && data_[index_] == '"') {
        std::string_view name(data_ + quote + 1, index_ - quote - 1);
        ++index_;
        return name;
    }
    // The quick scan stopped at an escape, a non-ASCII byte, a control character or the end. Going
    // back to the quote lets read_string handle them all, with its own errors.
    index_ = quote;
    if (auto status = read_string(scratch_); !status) return std::unexpected(status.error());
    return std::string_view(scratch_);
}

Status PullReader::skip_string() { return scan_string(nullptr); }

// --- numbers

Read<Number> PullReader::read_number() { return scan_number(true); }

// Reads a number's text; only when `convert` is the value worked out (a skipped number may lie
// beyond a double's range).
Read<Number> PullReader::scan_number(bool convert) {
    const std::size_t start = index_;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        ++index_;
    }
    std::uint64_t significand = 0;
    bool overflow = false;
    int c = peek();
    if (c == '0') {
        ++index_;
        // A leading zero must stand alone, so 01 is refused at the 1.
        if (is_digit(peek())) return peek_fail("invalid number");
    } else if (c >= '1' && c <= '9') {
        while (is_digit(c = peek())) {
            unsigned digit = static_cast<unsigned>(c - '0');
            if (!overflow) {
                // Tests for overflow before multiplying. With 1844674407370955161 read so far, a
                // further 5 still fits and gives the largest 64-bit value, while a 6 does not. The
                // remaining digits are then only passed over, and the number is worked out as a
                // double.
                if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    overflow = true;
                } else {
                    significand = significand * 10 + digit;
                }
            }
            ++index_;
        }
    } else {
        // Takes the wrong byte so that the error names it; at the end of the text there is none to
        // take.
        if (c >= 0) ++index_;
        return fail("invalid number");
    }

    bool floating = overflow;
    std::int64_t decimal_exponent_hint = 0;  // tells overflow from underflow when the double is out of range
    if (peek() == '.') {
        floating = true;
        ++index_;
        // JSON wants at least one digit behind the point, so "1." is refused, with a different
        // error when the text ends there.
        if (!is_digit(peek())) return peek() < 0 ? eof_value() : peek_fail("invalid number");
        while (is_digit(peek())) ++index_;
    }
    if (peek() == 'e' || peek() == 'E') {
        floating = true;
        ++index_;
        bool negative_exponent = false;
        if (peek() == '+' || peek() == '-') {
            negative_exponent = peek() == '-';
            ++index_;
        }
        if (!is_digit(peek())) return peek() < 0 ? eof_value() : peek_fail("invalid number");
        std::int64_t exponent = 0;
        while (is_digit(c = peek())) {
            // The exponent stops growing once it reaches 100000, so a long row of digits cannot
            // overflow it. That is exact enough, because the value serves only to tell a huge
            // number from a tiny one; the conversion reads the text itself.
            if (exponent < 100000) exponent = exponent * 10 + (c - '0');
            ++index_;
        }
        decimal_exponent_hint = negative_exponent ? -exponent : exponent;
    }

    Number number;
    // A skipped number has passed the grammar, which is all its caller asks; the returned fields
    // are not filled in.
    if (!convert) return number;
    if (!floating) {
        if (!negative) {
            number.kind = Number::Kind::unsigned_integer;
            number.unsigned_value = significand;
            return number;
        }
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (significand != 0 && significand <= kMinMagnitude) {
            number.kind = Number::Kind::signed_integer;
            // The magnitude 2^63 does not fit a positive int64, so it cannot be converted and
            // negated like the others.
            number.signed_value = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                               : -static_cast<std::int64_t>(significand);
            return number;
        }
        // -0 and integers below the signed range count as floating point.
        number.kind = Number::Kind::floating;
        // Negating the double rather than the integer keeps the sign of zero, so -0 gives -0.0. A
        // magnitude such as 2^63 + 1 is rounded to the nearest double.
        number.float_value = -static_cast<double>(significand);
        return number;
    }

    number.kind = Number::Kind::floating;
    const char* first = data_ + start;
    const char* last = data_ + index_;
    double value = 0;
    // Converts from the first byte, minus sign included, and does not depend on the locale. On a
    // range error it leaves value as it was, so the size of the number has to be judged from the
    // text.
    auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Tell a magnitude too large from one too small: the integer digits plus the exponent.
        std::string_view text(first, static_cast<std::size_t>(last - first));
        std::size_t digits_start = text.find_first_of("123456789");
        std::size_t point = text.find_first_of(".eE");
        std::int64_t integer_digits =
            digits_start == std::string_view::npos || (point != std::string_view::npos && digits_start > point)
                ? 0
                : static_cast<std::int64_t>((point == std::string_view::npos ? text.size() : point) - digits_start);
        // Above zero means too large: 1e400 has one integer digit, and 1 + 400 is positive, so it
        // is an error. For 1e-400 the sum is -399, so the number is read as zero with its sign
        // kept.
        if (integer_digits + decimal_exponent_hint > 0) return fail("number out of range");
        value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || !std::isfinite(value)) {
        return fail("number out of range");
    }
    number.float_value = value;
    return number;
}

Status PullReader::skip_number() {
    auto number = scan_number(false);
    if (!number) return std::unexpected(number.error());
    return {};
}

// The caller has already taken the first letter. What follows the literal is not looked at: in
// "nullx" the x is left for the next step to refuse.
Status PullReader::expect_literal_rest(std::string_view rest) {
    for (char expected : rest) {
        if (index_ >= size_) return fail("EOF while parsing a value");
        if (data_[index_++] != expected) return fail("expected ident");
    }
    return {};
}

// --- containers

Read<bool> PullReader::next_member(bool& first) {
    // True leaves the cursor on the quote of the next name; false leaves it on the closing brace,
    // for end_object to take. The caller starts each object with first set to true and passes the
    // same variable every time.
    int c = peek_after_whitespace();
    if (c == '}') return false;
    if (c == ',' && !first) {
        ++index_;
        c = peek_after_whitespace();
    } else if (c < 0) {
        return peek_fail("EOF while parsing an object");
    } else if (first) {
        // No comma is due before the first member. One found there, as in {,"a":1}, is not skipped
        // and fails below as a key that is not a string.
        first = false;
    } else {
        return peek_fail("expected `,` or `}`");
    }
    if (c == '"') return true;
    // Reached only behind a comma, since a brace met earlier has already returned false.
    if (c == '}') return peek_fail("trailing comma");
    if (c < 0) return eof_value();
    return peek_fail("key must be a string");
}

Status PullReader::member_colon() {
    int c = peek_after_whitespace();
    if (c == ':') {
        ++index_;
        return {};
    }
    if (c < 0) return peek_fail("EOF while parsing an object");
    return peek_fail("expected `:`");
}

Status PullReader::end_object() {
    // After next_member has said false, this just takes the brace. The other branches serve a
    // caller that stops while members remain.
    int c = peek_after_whitespace();
    if (c == '}') {
        ++index_;
        return {};
    }
    if (c == ',') return peek_fail("trailing comma");
    if (c < 0) return peek_fail("EOF while parsing an object");
    return peek_fail("trailing characters");
}

Read<bool> PullReader::next_element(bool& first) {
    // Works like next_member, but true promises only that something other than a closing bracket
    // follows. In [,1] the first comma is left in place, and reading the element refuses it.
    int c = peek_after_whitespace();
    if (c == ']') return false;
    if (c == ',' && !first) {
        ++index_;
        c = peek_after_whitespace();
    } else if (c < 0) {
        return peek_fail("EOF while parsing a list");
    } else if (first) {
        first = false;
    } else {
        return peek_fail("expected `,` or `]`");
    }
    if (c == ']') return peek_fail("trailing comma");
    if (c < 0) return eof_value();
    return true;
}

Status PullReader::end_array() {
    int c = peek_after_whitespace();
    if (c == ']') {
        ++index_;
        return {};
    }
    if (c == ',') {
        // Looks past the comma to tell a list that merely ends in one from a list with further
        // elements.
        ++index_;
        if (peek_after_whitespace() == ']') return peek_fail("trailing comma");
        return peek_fail("trailing characters");
    }
    if (c < 0) return peek_fail("EOF while parsing a list");
    return peek_fail("trailing characters");
}

Status PullReader::end_of_text() {
    // To be called after the document's value: only white space may follow it.
    if (peek_after_whitespace() >= 0) return peek_fail("trailing characters");
    return {};
}

// --- whole values

Status PullReader::skip_value() {
    // Iterative, so that any depth of nesting is passed over without growing the call stack.
    std::string open;  // one byte per open container: '[' or '{'
    // Takes a name and its colon, so the next turn of the main loop finds the cursor ahead of the
    // member's value.
    auto member_name = [&]() -> Status {
        int c = peek_after_whitespace();
        if (c < 0) return peek_fail("EOF while parsing an object");
        if (c == '}') return peek_fail("trailing comma");  // reached only after a comma: `{}` closed at once
        if (c != '"') return peek_fail("key must be a string");
        if (auto status = skip_string(); !status) return status;
        return member_colon();
    };
    // Each turn takes one scalar or one opening bracket. For [1,{"a":2}] the stack grows to "["
    // and, after the 1 and the comma, to "[{"; behind the 2 the inner loop closes both and
    // returns.
    for (;;) {
        int c = peek_after_whitespace();
        bool opened = false;
        switch (c) {
            case -1: return eof_value();
            case 'n':
                ++index_;
                if (auto s = expect_literal_rest("ull"); !s) return s;
                break;
            case 't':
                ++index_;
                if (auto s = expect_literal_rest("rue"); !s) return s;
                break;
            case 'f':
                ++index_;
                if (auto s = expect_literal_rest("alse"); !s) return s;
                break;
            case '"':
                if (auto s = skip_string(); !s) return s;
                break;
            case '[':
            case '{':
                ++index_;
                open.push_back(static_cast<char>(c));
                opened = true;
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    // The number is checked but not converted, so 1e999 can be passed over
                    // although read_value would refuse it.
                    if (auto s = skip_number(); !s) return s;
                    break;
                }
                return peek_fail("expected value");
        }
        if (opened) {
            int next = peek_after_whitespace();
            bool closes = (c == '[' && next == ']') || (c == '{' && next == '}');
            if (!closes) {
                if (next < 0) return peek_fail(c == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
                if (c == '{') {
                    if (auto s = member_name(); !s) return s;
                }
                continue;
            }
            // An empty container is closed at once and then counts as a complete value, just like
            // a scalar.
            ++index_;
            open.pop_back();
        }
        // After a complete value: close what ends here, or go on to the next element or member.
        for (;;) {
            if (open.empty()) return {};
            char frame = open.back();
            int next = peek_after_whitespace();
            if (next == ',') {
                ++index_;
                if (frame == '{') {
                    if (auto s = member_name(); !s) return s;
                } else if (peek_after_whitespace() == ']') {
                    return peek_fail("trailing comma");
                }
                // A comma means that another value is due, so control goes back to the main loop
                // with the container still open.
                break;
            }
            if ((frame == '[' && next == ']') || (frame == '{' && next == '}')) {
                ++index_;
                open.pop_back();
                continue;
            }
            if (next < 0) return peek_fail(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            return peek_fail(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        }
    }
}

Read<JsonValue> PullReader::read_value() {
    int c = peek_after_whitespace();
    switch (c) {
        case -1: return eof_value();
        case 'n':
            ++index_;
            if (auto s = expect_literal_rest("ull"); !s) return std::unexpected(s.error());
            return JsonValue(nullptr);
        case 't':
            ++index_;
            if (auto s = expect_literal_rest("rue"); !s) return std::unexpected(s.error());
            return JsonValue(true);
        case 'f':
            ++index_;
            if (auto s = expect_literal_rest("alse"); !s) return std::unexpected(s.error());
            return JsonValue(false);
        case '"': {
            std::string text;
            if (auto s = read_string(text); !s) return std::unexpected(s.error());
            return JsonValue(std::move(text));
        }
        case '[': {
            // This method calls itself for each nested value, so the depth must be claimed before
            // going in; when enter() refuses, reading stops here.
            if (auto s = enter(); !s) return std::unexpected(s.error());
            ++index_;
            JsonValue array = JsonValue::array();
            bool first = true;
            for (;;) {
                auto more = next_element(first);
                if (!more) return std::unexpected(more.error());
                if (!*more) break;
                auto element = read_value();
                if (!element) return element;
                array.push_back(std::move(*element));
            }
            leave();
            if (auto s = end_array(); !s) return std::unexpected(s.error());
            return array;
        }
        case '{': {
            if (auto s = enter(); !s) return std::unexpected(s.error());
            ++index_;
            JsonValue object = JsonValue::object();
            bool first = true;
            for (;;) {
                auto more = next_member(first);
                if (!more) return std::unexpected(more.error());
                if (!*more) break;
                auto key = read_key();
                if (!key) return std::unexpected(key.error());
                // The copy is needed: the name may be a view of scratch_, which a name inside the
                // member's value can overwrite.
                std::string name(*key);
                if (auto s = member_colon(); !s) return std::unexpected(s.error());
                auto member = read_value();
                if (!member) return member;
                object[std::move(name)] = std::move(*member);  // a repeated name keeps its last value
            }
            leave();
            if (auto s = end_object(); !s) return std::unexpected(s.error());
            return object;
        }
        default:
            if (c == '-' || is_digit(c)) {
                auto number = read_number();
                if (!number) return std::unexpected(number.error());
                switch (number->kind) {
                    // Non-negative integers are stored as unsigned even when they would fit int64;
                    // only negative ones become signed.
                    case Number::Kind::unsigned_integer: return JsonValue(number->unsigned_value);
                    case Number::Kind::signed_integer: return JsonValue(number->signed_value);
                    case Number::Kind::floating: return JsonValue(number->float_value);
                }
            }
            return peek_fail("expected value");
    }
}

JsonError PullReader::invalid_type(std::string_view expectation) {
    // White space is not skipped here, so the cursor must already stand on the value's first byte.
    // A scalar is read in full to describe it, and if it is itself malformed, that error is
    // returned instead of the type error.
    int c = peek();
    std::string found;
    switch (c) {
        case 'n':
            ++index_;
            if (auto s = expect_literal_rest("ull"); !s) return s.error();
            found = "null";
            break;
        case 't':
            ++index_;
            if (auto s = expect_literal_rest("rue"); !s) return s.error();
            found = "boolean `true`";
            break;
        case 'f':
            ++index_;
            if (auto s = expect_literal_rest("alse"); !s) return s.error();
            found = "boolean `false`";
            break;
        case '"': {
            std::string text;
            if (auto s = read_string(text); !s) return s.error();
            found = describe_string(text);
            break;
        }
        // Containers are named without being entered, so the cursor stays before the bracket and
        // the reported place lies there, whereas for a scalar it lies at the value's last byte.
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (c == '-' || is_digit(c)) {
                auto number = read_number();
                if (!number) return number.error();
                switch (number->kind) {
                    case Number::Kind::unsigned_integer: found = describe_unsigned(number->unsigned_value); break;
                    case Number::Kind::signed_integer: found = describe_integer(number->signed_value); break;
                    case Number::Kind::floating: found = describe_float(number->float_value); break;
                }
                break;
            }
            return peek_error("expected value");
    }
    return error(invalid_type_message(found, expectation));
}

}  // namespace quorvane::json
