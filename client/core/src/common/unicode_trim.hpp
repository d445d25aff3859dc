#pragma once
// Trimming Unicode White_Space (not only ASCII blanks) from both ends of UTF-8 text.

#include <string_view>

namespace quorvane {

bool is_unicode_whitespace(char32_t code_point);

// The text without leading and trailing White_Space characters; the view points into the input.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace quorvane
