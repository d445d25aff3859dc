#pragma once
// Pictures made at test time: JPEG through libjpeg-turbo, PNG through the project's encoder, BMP and ICO
// files written byte by byte.
//
//   Bytes jpeg = make_jpeg({.width = 40, .height = 30});
//   Bytes bmp = bmp_file(info_header({.width = 3, .height = 2, .bits = 24}), rows);
//   Bytes ico = ico_file({{.width = 16, .height = 16, .bits = 32, .data = bitmap}});

#include "common/bytes.hpp"
#include "images/pixel_image.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quorvane::test {

void put_le16(Bytes& out, std::uint32_t value);
void put_le32(Bytes& out, std::uint32_t value);

struct JpegSpec {
    std::uint32_t width = 16;
    std::uint32_t height = 16;
    enum class Colour { Grey, Rgb, Cmyk } colour = Colour::Rgb;
    bool progressive = false;
    int quality = 90;
    // Pixels in the colour's components, rows top to bottom; a gradient when empty.
    Bytes pixels;
    // Progressive scans that refine each coefficient one bit at a time (over 600 of them, grey only).
    bool many_scans = false;
};

Bytes make_jpeg(const JpegSpec& spec);

// Pixels of the given layout with a pattern that varies in both directions (and compresses poorly when
// `noisy`).
Bytes test_pixels(std::uint32_t width, std::uint32_t height, int channels, bool noisy = false);

Bytes make_png(const PixelImage& image);

struct InfoHeader {
    std::uint32_t size = 40;  // 12, 40, 52, 56, 108, 124, or any other to test refusals
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    std::vector<std::uint32_t> masks;  // red, green, blue(, alpha) written inside headers of 52 bytes and more
};

// The bitmap header alone (the masks inside it when it is 52 bytes or longer).
Bytes info_header(const InfoHeader& header);

// "BM", the file header with the pixel offset right after `header_and_palette` (or `pixel_offset`), then
// the rows.
Bytes bmp_file(const Bytes& header_and_palette, const Bytes& pixels, std::int64_t pixel_offset = -1);

// Palette entries as blue, green, red, 0 (three bytes each for the 12-byte header).
Bytes palette(std::initializer_list<std::uint32_t> rgb, bool core = false);

struct IconEntry {
    std::uint8_t width = 16;  // 0 means 256
    std::uint8_t height = 16;
    std::uint16_t bits = 32;
    Bytes data;
    std::int64_t offset = -1;  // where the data lies; after the directory in order when -1
};

Bytes ico_file(const std::vector<IconEntry>& entries);

// A 32-bit icon bitmap with pixels from `rgba` (rows top to bottom) and the AND mask from `mask` (one
// byte per pixel, non-zero = transparent).
Bytes icon_bitmap_32(std::uint32_t width, std::uint32_t height, const Bytes& rgba, const Bytes& mask);

}  // namespace quorvane::test
