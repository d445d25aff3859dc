#pragma once
// PNG through libpng: reading (for the PNG pictures inside ICO files) under size and chunk limits, and
// writing a decoded picture with the default compression and adaptive row filters.

#include "common/bytes.hpp"
#include "images/pixel_image.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <string>

namespace quorvane {

inline constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool starts_with_png_signature(ByteView bytes);

// Grey, grey with alpha, RGB or RGBA at 8 or 16 bits per channel, as stored (palettes and transparency
// chunks become RGB or RGBA, grey below 8 bits becomes 8 bits).
DecodeResult decode_png(ByteView bytes, const DecodeLimits& limits = {});

// The PNG file of `image` in pieces of about 1 MiB, so that it never needs one buffer reallocated as it
// grows; or libpng's reason.
using PngPieces = std::deque<Bytes>;
std::expected<PngPieces, std::string> encode_png_pieces(const PixelImage& image);

// The same PNG file in one buffer.
std::expected<Bytes, std::string> encode_png(const PixelImage& image);

}  // namespace quorvane
