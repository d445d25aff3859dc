/*
 * Rewrites UTF-8 JSON text as pure ASCII in two passes. count_characters checks the encoding and
 * counts the characters by kind; escape_non_ascii uses those counts to reserve the exact output
 * size, then copies ASCII runs whole and escapes the rest. The count must come from the same text.
 */
#include "json/ascii_escapes.hpp"

#include "common/utf8.hpp"

namespace quorvane::json {

namespace {

// `unit` must fit 16 bits, since only the lowest four hex digits are written.
void append_escape(std::string& out, char32_t unit) {
    static constexpr char digits[] = "0123456789abcdef";
    const char escape[6] = {'\\',
                            'u',
                            digits[(unit >> 12) & 0xF],
                            digits[(unit >> 8) & 0xF],
                            digits[(unit >> 4) & 0xF],
                            digits[unit & 0xF]};
    out.append(escape, sizeof escape);
}

}  // namespace

std::optional<CharacterCount> count_characters(std::string_view text) {
    CharacterCount count;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++count.ascii;
            ++p;
            continue;
        }
        std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) return std::nullopt;
        // Only sequences of four bytes encode characters above U+FFFF, so the length alone decides
        // the kind.
        ++(length == 4 ? count.supplementary : count.basic);
        p += length;
    }
    return count;
}

std::string escape_non_ascii(std::string_view text, const CharacterCount& count) {
    std::string out;
    out.reserve(count.escaped_bytes());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const auto* run = p;
        while (p < end && *p < 0x80) ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) length = 1;  // not reached for a counted text; never read past the end
        char32_t code_point = utf8_code_point(p, length);
        if (code_point > 0xFFFF) {
            code_point -= 0x10000;
            append_escape(out, 0xD800 + (code_point >> 10));
            append_escape(out, 0xDC00 + (code_point & 0x3FF));
        } else {
            append_escape(out, code_point);
        }
        p += length;
    }
    return out;
}

}  // namespace quorvane::json
