#pragma once
// Base64 of RFC 4648: the standard alphabet with "=" padding (section 4) and the URL-safe alphabet
// without padding (section 5).

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"

namespace quorvane {

std::string encode_base64(ByteView bytes);
std::string encode_base64url(ByteView bytes);

// Strict decoders: the standard form needs its padding, the URL-safe form takes none; any other
// character, a wrong length or non-zero leftover bits give nothing.
std::optional<Bytes> decode_base64(std::string_view text);
std::optional<Bytes> decode_base64url(std::string_view text);

}  // namespace quorvane
