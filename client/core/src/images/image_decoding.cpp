/*
 * Tests the leading bytes against four signatures in turn and passes the whole input to the
 * decoder of the first match, or returns a refusal when none fits.
 */
#include "images/image_decoding.hpp"

#include "images/bmp_image.hpp"
#include "images/ico_image.hpp"
#include "images/jpeg_image.hpp"
#include "images/png_image.hpp"

#include <algorithm>
#include <initializer_list>

namespace quorvane {

DecodeResult decode_image(ByteView bytes, const DecodeLimits& limits) {
    // The length is tested first, as std::equal would read past the end of shorter input.
    auto starts = [&](std::initializer_list<std::uint8_t> prefix) {
        return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
    };
    if (starts({0xFF, 0xD8, 0xFF})) return decode_jpeg(bytes, limits);
    if (starts({'B', 'M'})) return decode_bmp(bytes, limits);
    if (starts({0x00, 0x00, 0x01, 0x00})) return decode_ico(bytes, limits);
    if (starts_with_png_signature(bytes)) return decode_png(bytes, limits);
    return std::unexpected("not a PNG, JPEG, ICO or BMP image");
}

}  // namespace quorvane
