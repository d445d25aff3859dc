/*
 * Turns a requested picture size into a zero-filled pixel buffer, or into a refusal when the size
 * breaks the limits. new_pixel_image derives the bytes per pixel and allocates only after
 * pixel_size_refusal has returned nothing.
 */
#include "images/pixel_image.hpp"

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
    return std::size_t{width} * static_cast<std::size_t>(channels_of(layout)) * static_cast<std::size_t>(bit_depth / 8);
}

std::optional<std::string> pixel_size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                              const DecodeLimits& limits) {
    if (width == 0 || height == 0 || bytes_per_pixel == 0) return "image has no pixels";
    if (width > limits.max_side || height > limits.max_side) return "image side is longer than the limit";
    // Each step divides first, so no product can wrap.
    const std::uint64_t limit = limits.max_bytes;
    // The first test keeps width * bytes_per_pixel within the limit, so the second can multiply
    // them. With the default limit, 4 bytes per pixel and width 20000, a row takes 80000 bytes:
    // height 6710 passes and 6711 is refused.
    if (width > limit / bytes_per_pixel || height > limit / (width * bytes_per_pixel)) {
        return "image needs more memory than the limit";
    }
    return std::nullopt;
}

DecodeResult new_pixel_image(std::uint64_t width, std::uint64_t height, PixelLayout layout, int bit_depth,
                             const DecodeLimits& limits) {
    const auto bytes_per_pixel = static_cast<std::uint64_t>(channels_of(layout) * (bit_depth / 8));
    if (auto refused = pixel_size_refusal(width, height, bytes_per_pixel, limits)) return std::unexpected(*refused);
    PixelImage image;
    // Neither cast can lose bits: both sides were held to max_side, which is itself 32 bits wide.
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.layout = layout;
    image.bit_depth = bit_depth;
    image.pixels.assign(static_cast<std::size_t>(width * height * bytes_per_pixel), 0);
    return image;
}

}  // namespace quorvane
