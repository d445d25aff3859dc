#include "json/text_writer.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "json/json_error.hpp"

namespace quorvane::json {

namespace {

// For each byte: 0 when written as is, else the letter of its short escape, or 'u' for \u00xx.
constexpr std::array<char, 256> make_escape_table() {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}

constexpr auto kEscape = make_escape_table();

// True when one of the eight bytes is a quote, a backslash or a control character.
inline bool needs_escape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t quote = word ^ (ones * '"');
    std::uint64_t backslash = word ^ (ones * '\\');
    std::uint64_t flags = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word);
    return (flags & highs) != 0;
}

// The first byte from `p` on that needs an escape, or `end`.
const char* first_to_escape(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (needs_escape(word)) break;
        p += 8;
    }
    while (p != end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
    return p;
}

}  // namespace

void TextWriter::string(std::string_view text) {
    if (counted_ != nullptr) {
        *counted_ += text.size() + 2;
        return;
    }
    const char* end = text.data() + text.size();
    const char* p = first_to_escape(text.data(), end);
    if (p == end) {
        // Most texts need no escape: quotes and bytes in one piece.
        append_with(text.size() + 2, [&](char* to) {
            *to = '"';
            std::memcpy(to + 1, text.data(), text.size());
            to[text.size() + 1] = '"';
        });
        return;
    }
    reserve_wiping(*out_, text.size() + 2);  // enough unless there are more escapes
    raw('"');
    const char* run = text.data();
    for (; p != end; ++p) {
        char escape = kEscape[static_cast<unsigned char>(*p)];
        if (escape == 0) continue;
        raw(std::string_view(run, p));
        if (escape == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            unsigned char c = static_cast<unsigned char>(*p);
            char sequence[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            raw(std::string_view(sequence, 6));
        } else {
            char sequence[2] = {'\\', escape};
            raw(std::string_view(sequence, 2));
        }
        run = p + 1;
    }
    raw(std::string_view(run, end));
    raw('"');
}

void TextWriter::integer(std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    raw(std::string_view(buffer, result.ptr));
}

void TextWriter::unsigned_integer(std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    raw(std::string_view(buffer, result.ptr));
}

void TextWriter::value(const JsonValue& value) {
    switch (value.type()) {
        case JsonValue::value_t::null: null(); return;
        case JsonValue::value_t::boolean: boolean(value.get<bool>()); return;
        case JsonValue::value_t::number_integer: integer(value.get<std::int64_t>()); return;
        case JsonValue::value_t::number_unsigned: unsigned_integer(value.get<std::uint64_t>()); return;
        case JsonValue::value_t::number_float: raw(float_text(value.get<double>())); return;
        case JsonValue::value_t::string: string(value.get_ref<const std::string&>()); return;
        case JsonValue::value_t::array: {
            raw('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) raw(',');
                first = false;
                this->value(element);
            }
            raw(']');
            return;
        }
        case JsonValue::value_t::object: {
            raw('{');
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                member_name(it.key(), first);
                this->value(it.value());
            }
            raw('}');
            return;
        }
        default: null(); return;
    }
}

std::string write_value_text(const JsonValue& value) {
    std::string out;
    TextWriter writer(out);
    writer.value(value);
    return out;
}

}  // namespace quorvane::json
