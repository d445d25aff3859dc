#pragma once
// Our own ICO reader: the directory, the choice of one entry (the largest area, a side of 0 counting as
// 256; then the most bits per pixel; then the first), and that entry's picture: a PNG through libpng, or
// a bitmap through the BMP reader.

#include "common/bytes.hpp"
#include "images/pixel_image.hpp"

#include <cstddef>
#include <expected>
#include <string>

namespace quorvane {

// The index of the entry that decode_ico converts, or the reason the directory is refused.
std::expected<std::size_t, std::string> choose_icon_entry(ByteView file);

// A file that starts with 00 00 01 00.
DecodeResult decode_ico(ByteView file, const DecodeLimits& limits = {});

}  // namespace quorvane
