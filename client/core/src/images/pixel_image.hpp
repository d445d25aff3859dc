#pragma once
// A decoded picture as the PNG encoder takes it, and the memory limit every decoder checks before it
// makes a pixel buffer.

#include "common/bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorvane {

enum class PixelLayout { Grey, GreyAlpha, Rgb, Rgba };

struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb;
    int bit_depth = 8;  // 8 or 16; 16-bit samples are stored big-endian, as in PNG
    Bytes pixels;       // rows top to bottom, no padding

    std::size_t row_bytes() const;
};

int channels_of(PixelLayout layout);

struct DecodeLimits {
    // The most memory a decoder may ask for a picture's pixels.
    std::size_t max_bytes = 536'870'912;
    // The longest side: libpng writes none longer (its default limit), so none is decoded either.
    std::uint32_t max_side = 1'000'000;
};

// A decoder's refusal: the reason ("bitmap rows lie past the end of the file"), for tests and fuzzing;
// the fetch shows every refusal as one fixed text.
using DecodeResult = std::expected<PixelImage, std::string>;

// Why a picture of that size is refused before any buffer is made, or nothing: "image has no pixels",
// "image side is longer than the limit", or "image needs more memory than the limit" when width × height ×
// bytes_per_pixel (computed without overflow) passes it.
std::optional<std::string> pixel_size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                              const DecodeLimits& limits);

// An empty picture of that size and layout, or the refusal of its size.
DecodeResult new_pixel_image(std::uint64_t width, std::uint64_t height, PixelLayout layout, int bit_depth,
                             const DecodeLimits& limits);

}  // namespace quorvane
