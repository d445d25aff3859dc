#pragma once
// The texts of a picture fetched for an icon as the page receives them, word for word; "{…}" marks a variable
// part.

#include <array>
#include <string_view>

namespace quorvane::image_texts {

inline constexpr std::string_view not_found = "image not found";
inline constexpr std::string_view unsupported_format = "unsupported image format (PNG, JPEG, ICO)";
inline constexpr std::string_view too_large = "image is too large (limit 2 MB)";
// The address or the reply could not serve: the detail is the parser's or the client's own. A failed connection
// reads as every other ("network error: {detail}", sync/sync_texts.hpp).
inline constexpr std::string_view invalid_url = "invalid url: {detail}";
inline constexpr std::string_view invalid_response = "invalid response: {detail}";

inline constexpr std::array all = {not_found, unsupported_format, too_large, invalid_url, invalid_response};

}  // namespace quorvane::image_texts
