#pragma once
// Fixed texts with variable parts are kept whole, placeholders and all ("profile {id} not found"), so that
// each text stays one constant and reads as the page's translation table has it.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvane {

// The pattern with its placeholders ("{name}") replaced, in order, by the values; placeholders without a
// value stay as they are. Only the pattern is scanned: a value's own braces are copied unchanged.
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace quorvane
