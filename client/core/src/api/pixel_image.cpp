/*
 * Works out how much memory a picture needs and creates a zero-filled one. Sizes are checked
 * against the caller's limit before anything is allocated, so dimensions read from a file cannot
 * ask for more.
 */
#include "api/pixel_image.hpp"

#include <limits>

namespace quorvane {

int channels_of(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Grey: return 1;
        case PixelLayout::GreyAlpha: return 2;
        case PixelLayout::Rgb: return 3;
        case PixelLayout::Rgba: return 4;
    }
    return 4;
}

std::size_t PixelImage::row_bytes() const {
    // Widened before multiplying; rows have no padding. 10 Rgb pixels at 16 bits take 10 * 3 * 2 =
    // 60 bytes.
    return std::size_t{width} * static_cast<std::size_t>(channels_of(layout)) * static_cast<std::size_t>(bit_depth / 8);
}

std::optional<std::size_t> pixel_buffer_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                             const DecodeLimits& limits) {
    if (width == 0 || height == 0 || bytes_per_pixel == 0) return std::nullopt;
    const std::uint64_t limit = limits.max_bytes;
    // Each step divides first, so no product can wrap.
    if (width > limit / bytes_per_pixel) return std::nullopt;
    const std::uint64_t row = width * bytes_per_pixel;
    // `row` is not zero, thanks to the first test. With a limit of 100 and 4 bytes per pixel,
    // width 25 gives a row of 100, so height 1 passes and 2 is refused.
    if (height > limit / row) return std::nullopt;
    const std::uint64_t total = row * height;
    if (total > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return static_cast<std::size_t>(total);
}

DecodeResult new_pixel_image(std::uint64_t width, std::uint64_t height, PixelLayout layout, int bit_depth,
                             const DecodeLimits& limits) {
    // A depth below 8 gives 0 bytes per pixel and is refused.
    auto size = pixel_buffer_size(width, height, static_cast<std::uint64_t>(channels_of(layout) * (bit_depth / 8)), limits);
    if (!size) return std::unexpected(width == 0 || height == 0 ? "image has no pixels" : "image needs more memory than the limit");
    PixelImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.layout = layout;
    image.bit_depth = bit_depth;
    image.pixels.assign(*size, 0);
    return image;
}

}  // namespace quorvane
