#pragma once
// A JSON text in ASCII only: every character above U+007F written as a \u escape (two, a surrogate pair,
// above U+FFFF). Such characters stand only inside strings, so the text reads as the same value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::json {

struct CharacterCount {
    std::size_t ascii = 0;          // bytes below 0x80
    std::size_t basic = 0;          // other characters up to U+FFFF: one UTF-16 unit, one escape
    std::size_t supplementary = 0;  // characters above U+FFFF: two units, two escapes

    std::size_t utf16_units() const { return ascii + basic + 2 * supplementary; }
    std::size_t escaped_bytes() const { return ascii + 6 * basic + 12 * supplementary; }
};

// The characters of a UTF-8 text by kind, or nothing when it is not well-formed UTF-8.
std::optional<CharacterCount> count_characters(std::string_view text);

// The well-formed UTF-8 JSON text with its characters above U+007F escaped, sized once from `count`.
std::string escape_non_ascii(std::string_view text, const CharacterCount& count);

}  // namespace quorvane::json
