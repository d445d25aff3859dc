#pragma once
// Checking that bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF).

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane {

// The offset of the first byte that starts no well-formed sequence, or nothing when all of the text is
// well-formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

}  // namespace quorvane
