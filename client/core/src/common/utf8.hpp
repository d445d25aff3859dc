#pragma once
// Checking that bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Length of the well-formed UTF-8 sequence whose lead byte (0x80 or above) stands at p, or 0 when the
// sequence is malformed or cut off by `end`.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return length;
}

// The code point of the well-formed sequence of `length` bytes (2 to 4, from utf8_sequence_length) at p.
inline char32_t utf8_code_point(const unsigned char* p, std::size_t length) {
    char32_t value = p[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (p[i] & 0x3F);
    return value;
}

// The offset of the first byte that starts no well-formed sequence, or nothing when all of the text is
// well-formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD, as decoding would.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace quorvane
