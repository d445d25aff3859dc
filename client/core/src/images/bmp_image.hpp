#pragma once
// Our own BMP reader (also for the bitmaps inside ICO files), so that hostile bytes meet only code we
// bound: headers of 12, 40, 52, 56, 108 and 124 bytes; 1, 4 and 8 bits through a palette; 16, 24 and 32
// bits, with bit fields for 16 and 32; RLE8 and RLE4; rows bottom-up or top-down. Anything else is
// refused. The picture comes out RGB, or RGBA when bit fields give an alpha mask.

#include "common/bytes.hpp"
#include "images/pixel_image.hpp"

namespace quorvane {

// A file that starts with "BM".
DecodeResult decode_bmp(ByteView file, const DecodeLimits& limits = {});

// The bitmap of an ICO entry: a header without the file header, its height counting the colour rows and
// the AND mask rows after them. Always RGBA: a 32-bit bitmap's alpha channel when it holds any, else
// the AND mask (a set bit is transparent); opaque when the mask is missing.
DecodeResult decode_icon_bitmap(ByteView bitmap, const DecodeLimits& limits = {});

}  // namespace quorvane
