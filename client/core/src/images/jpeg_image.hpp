#pragma once
// JPEG through libjpeg-turbo: grey stays grey, colour becomes RGB, CMYK (Adobe's inverted form
// included) is turned into RGB. Errors come back as values; the memory the decoder may use and the
// number of progressive scans are bounded.

#include "common/bytes.hpp"
#include "images/pixel_image.hpp"

namespace quorvane {

// More scans than any encoder writes; a hostile file with thousands makes decoding quadratic.
inline constexpr int max_jpeg_scans = 500;

DecodeResult decode_jpeg(ByteView bytes, const DecodeLimits& limits = {});

}  // namespace quorvane
