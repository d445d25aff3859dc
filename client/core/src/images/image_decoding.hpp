#pragma once
// Picks the decoder by the leading bytes, among the four formats the fetch takes and no other:
// FF D8 FF JPEG, "BM" BMP, 00 00 01 00 ICO, the PNG signature PNG.

#include "common/bytes.hpp"
#include "images/pixel_image.hpp"

namespace quorvane {

DecodeResult decode_image(ByteView bytes, const DecodeLimits& limits = {});

}  // namespace quorvane
