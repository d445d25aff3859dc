/*
 * Turns BMP bytes into an 8-bit RGB or RGBA picture. decode_bmp and decode_icon_bitmap both start
 * with read_bitmap_header, which checks the header and fills a Bitmap with the size, masks,
 * palette and the offset where these end. The pixel bytes then go to decode_rows or, for
 * run-length data in a BMP file, to decode_rle; both write through put and place rows with
 * output_row. pixel_at and put index without checks of their own, so they rely on the checks made
 * before them.
 */
#include "images/bmp_image.hpp"

#include <array>
#include <bit>
#include <optional>

namespace quorvane {
namespace {

constexpr std::size_t file_header_size = 14;

enum Compression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

// Little-endian fields of a byte range; a field past its end reads as nothing.
struct Fields {
    ByteView bytes;
    // Subtracts instead of adding at + length, so a huge offset cannot wrap round and pass; the
    // first test keeps the subtraction from going below zero. With 10 bytes, has(8, 2) holds and
    // has(9, 2) does not.
    bool has(std::uint64_t at, std::uint64_t length) const { return at <= bytes.size() && length <= bytes.size() - at; }
    std::optional<std::uint16_t> u16(std::uint64_t at) const {
        if (!has(at, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) const {
        if (!has(at, 4)) return std::nullopt;
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
};

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One channel's bits in a 16- or 32-bit pixel, scaled to 8 bits; a zero mask gives 0.
struct BitField {
    std::uint32_t mask = 0;
    int shift = 0;
    int width = 0;

    static std::optional<BitField> of(std::uint32_t mask) {
        // Has to return first: countr_zero of 0 is 32, and a shift by 32 is undefined.
        if (mask == 0) return BitField{};
        int shift = std::countr_zero(mask);
        std::uint32_t bits = mask >> shift;
        // Adding 1 to an unbroken run of ones clears the run, so the AND gives 0. The mask 0x03E0
        // has shift 5, bits 0x1F and width 5; the mask 0x05 leaves 5 & 6 = 4 and is refused.
        if ((bits & (bits + 1)) != 0) return std::nullopt;  // not one run of ones
        return BitField{mask, shift, std::popcount(bits)};
    }

    std::uint8_t read(std::uint32_t pixel) const {
        if (width == 0) return 0;
        // Fields of 8 bits and more keep their top 8 bits; narrower ones are stretched so that all
        // ones become 255. In a 5-bit field 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
        std::uint64_t value = (pixel & mask) >> shift;
        if (width >= 8) return static_cast<std::uint8_t>(value >> (width - 8));
        return static_cast<std::uint8_t>(value * 255 / ((std::uint64_t{1} << width) - 1));
    }
};

// What the header says and where the parts lie, relative to the start of the header.
struct Bitmap {
    std::uint64_t width = 0;
    std::uint64_t height = 0;  // the picture's, for an icon without the mask rows
    bool top_down = false;
    int bit_count = 0;
    std::uint32_t compression = Rgb;
    std::array<Colour, 256> palette{};
    std::size_t palette_size = 0;
    BitField red, green, blue, alpha;
    std::uint64_t colours_end = 0;  // past the header, its masks and its palette
};

// Returns the reason for a refusal, or nothing on success, as read_palette does. Depths of 1, 4, 8
// and 24 bits leave all the masks zero, since their colours do not come from masks.
std::optional<std::string> read_masks(Bitmap& bitmap, const Fields& header, std::uint32_t header_size) {
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    if (bitmap.compression == BitFields || bitmap.compression == AlphaBitFields) {
        // Inside a header of 52 bytes and more, else the three or four fields follow a 40-byte one.
        std::uint64_t at = 40;
        // Headers of 56 bytes and more have the alpha mask as a field at offset 52, so it is read
        // for plain BitFields too; with 40 or 52 bytes it takes AlphaBitFields.
        bool with_alpha = bitmap.compression == AlphaBitFields || header_size >= 56;
        // A 52-byte header holds three; the fourth of ALPHABITFIELDS then follows it.
        if (header_size == 52 && with_alpha) bitmap.colours_end += 4;
        auto r = header.u32(at), g = header.u32(at + 4), b = header.u32(at + 8);
        auto a = with_alpha ? header.u32(at + 12) : std::optional<std::uint32_t>(0);
        if (!r || !g || !b || !a) return "bitmap masks lie past the end of the data";
        red = *r, green = *g, blue = *b, alpha = *a;
        if (header_size == 40) bitmap.colours_end += with_alpha ? 16 : 12;
    } else if (bitmap.bit_count == 16) {
        // Without masks in the data, a 16-bit pixel is five bits a channel, red highest. The top
        // bit is ignored.
        red = 0x7C00, green = 0x03E0, blue = 0x001F;
    } else if (bitmap.bit_count == 32) {
        red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF;
    }
    // The masks are 32-bit numbers, but a 16-bit pixel has nothing above bit 15 for them to
    // select.
    if (bitmap.bit_count == 16 && ((red | green | blue | alpha) >> 16) != 0) return "bitmap mask wider than its pixels";
    auto r = BitField::of(red), g = BitField::of(green), b = BitField::of(blue), a = BitField::of(alpha);
    if (!r || !g || !b || !a) return "bitmap mask is not one run of bits";
    bitmap.red = *r, bitmap.green = *g, bitmap.blue = *b, bitmap.alpha = *a;
    return std::nullopt;
}

std::optional<std::string> read_palette(Bitmap& bitmap, const Fields& header, std::uint32_t colours_used,
                                        std::uint64_t entry_size) {
    if (bitmap.bit_count > 8) return std::nullopt;
    std::uint64_t most = std::uint64_t{1} << bitmap.bit_count;
    // A count of 0 stands for the full palette, and a larger one is cut to what the depth can
    // index, which also keeps it within the 256 slots: at 4 bits, 0 and 300 both give 16.
    std::uint64_t count = colours_used == 0 ? most : std::min<std::uint64_t>(colours_used, most);
    if (!header.has(bitmap.colours_end, count * entry_size)) return "bitmap palette lies past the end of the data";
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = header.bytes.data() + bitmap.colours_end + i * entry_size;
        // Entries are stored blue, green, red; the fourth byte of a 4-byte entry is ignored.
        bitmap.palette[i] = Colour{entry[2], entry[1], entry[0], 255};
    }
    bitmap.palette_size = static_cast<std::size_t>(count);
    bitmap.colours_end += count * entry_size;
    return std::nullopt;
}

// Later code relies on this table: pixel_at takes a depth other than 1, 4, 8, 16 or 24 to be 32,
// and decode_rle needs the palette that is read for depths up to 8.
bool valid_depth(int bit_count, std::uint32_t compression, bool core_header) {
    switch (compression) {
        case Rgb:
            return bit_count == 1 || bit_count == 4 || bit_count == 8 || bit_count == 24 ||
                   (!core_header && (bit_count == 16 || bit_count == 32));
        case Rle8: return bit_count == 8;
        case Rle4: return bit_count == 4;
        case BitFields:
        case AlphaBitFields: return bit_count == 16 || bit_count == 32;
        default: return false;
    }
}

std::expected<Bitmap, std::string> read_bitmap_header(ByteView data) {
    Fields header{data};
    auto size = header.u32(0);
    if (!size) return std::unexpected("bitmap header lies past the end of the data");
    const std::uint32_t header_size = *size;
    if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
        header_size != 124) {
        return std::unexpected("bitmap header size " + std::to_string(header_size) + " is not supported");
    }
    // The unchecked dereferences below need this test: they read up to offset 12 in the 12-byte
    // header and up to offset 36 in the larger ones, which have at least 40 bytes.
    if (!header.has(0, header_size)) return std::unexpected("bitmap header lies past the end of the data");
    Bitmap bitmap;
    std::int64_t height = 0;
    std::uint32_t colours_used = 0;
    std::uint16_t planes = 0;
    if (header_size == 12) {
        bitmap.width = *header.u16(4);
        height = *header.u16(6);
        planes = *header.u16(8);
        bitmap.bit_count = *header.u16(10);
    } else {
        // A negative width becomes 0 and is refused below together with the empty pictures.
        bitmap.width = static_cast<std::int32_t>(*header.u32(4)) > 0 ? *header.u32(4) : 0;
        height = static_cast<std::int32_t>(*header.u32(8));
        planes = *header.u16(12);
        bitmap.bit_count = *header.u16(14);
        bitmap.compression = *header.u32(16);
        colours_used = *header.u32(32);
    }
    if (bitmap.width == 0 || height == 0) return std::unexpected("bitmap has no pixels");
    bitmap.top_down = height < 0;
    // The height is held in 64 bits, so negating the lowest 32-bit value does not overflow.
    bitmap.height = static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (planes != 1) return std::unexpected("bitmap planes must be 1");
    if (!valid_depth(bitmap.bit_count, bitmap.compression, header_size == 12)) {
        return std::unexpected("bitmap of " + std::to_string(bitmap.bit_count) + " bits with compression " +
                               std::to_string(bitmap.compression) + " is not supported");
    }
    bitmap.colours_end = header_size;
    if (auto refused = read_masks(bitmap, header, header_size)) return std::unexpected(*refused);
    if (auto refused = read_palette(bitmap, header, colours_used, header_size == 12 ? 3 : 4)) {
        return std::unexpected(*refused);
    }
    return bitmap;
}

// The colour of pixel `x` of a stored row of uncompressed data.
Colour pixel_at(const Bitmap& bitmap, const std::uint8_t* row, std::uint64_t x) {
    switch (bitmap.bit_count) {
        case 1:
        case 4:
        case 8: {
            // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 3 gives bit
            // 12, so byte 1 with shift 0; at 1 bit, x = 10 gives byte 1 with shift 5.
            std::uint64_t bit = x * static_cast<std::uint64_t>(bitmap.bit_count);
            unsigned shift = 8 - bitmap.bit_count - static_cast<unsigned>(bit % 8);
            std::size_t index = (row[bit / 8] >> shift) & ((1u << bitmap.bit_count) - 1);
            // An index past the palette is black, as Windows shows it.
            return index < bitmap.palette_size ? bitmap.palette[index] : Colour{};
        }
        case 24: return Colour{row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
        default: break;
    }
    // The ORed bytes below all belong to the 32-bit branch, since ?: binds more loosely than |.
    // Both depths end as one little-endian number from which the masks pick the channels.
    std::uint32_t value = bitmap.bit_count == 16 ? static_cast<std::uint32_t>(row[2 * x] | row[2 * x + 1] << 8)
                                                 : static_cast<std::uint32_t>(row[4 * x]) |
                                                       static_cast<std::uint32_t>(row[4 * x + 1]) << 8 |
                                                       static_cast<std::uint32_t>(row[4 * x + 2]) << 16 |
                                                       static_cast<std::uint32_t>(row[4 * x + 3]) << 24;
    Colour colour{bitmap.red.read(value), bitmap.green.read(value), bitmap.blue.read(value), 255};
    if (bitmap.alpha.width > 0) colour.a = bitmap.alpha.read(value);
    return colour;
}

// Writes unchecked, so x and y must lie inside the picture and the layout must have at least three
// channels.
void put(PixelImage& image, std::uint64_t y, std::uint64_t x, Colour colour) {
    const int channels = channels_of(image.layout);
    std::uint8_t* at = image.pixels.data() + y * image.row_bytes() + x * static_cast<std::uint64_t>(channels);
    at[0] = colour.r;
    at[1] = colour.g;
    at[2] = colour.b;
    if (channels == 4) at[3] = colour.a;
}

// The output row of the `stored`-th row of the data.
std::uint64_t output_row(const Bitmap& bitmap, std::uint64_t stored) {
    // In bottom-up data the first stored row is the picture's last: with a height of 3, row 0 goes
    // to 2 and row 2 to 0. `stored` must be below the height, or the subtraction wraps.
    return bitmap.top_down ? stored : bitmap.height - 1 - stored;
}

std::uint64_t stride_of(std::uint64_t width, int bit_count) {
    // Rows are padded to whole 32-bit words. Width 5 at 24 bits is 120 bits, and (120 + 31) / 32 =
    // 4 words, so 16 bytes.
    return (width * static_cast<std::uint64_t>(bit_count) + 31) / 32 * 4;
}

DecodeResult new_picture(const Bitmap& bitmap, PixelLayout layout, const DecodeLimits& limits) {
    return new_pixel_image(bitmap.width, bitmap.height, layout, 8, limits);
}

// Uncompressed rows; all of them must lie in `pixels`.
DecodeResult decode_rows(const Bitmap& bitmap, ByteView pixels, PixelLayout layout, const DecodeLimits& limits) {
    if (auto refused =
            pixel_size_refusal(bitmap.width, bitmap.height, static_cast<std::uint64_t>(channels_of(layout)), limits)) {
        return std::unexpected(*refused);
    }
    const std::uint64_t stride = stride_of(bitmap.width, bitmap.bit_count);
    // Dividing, instead of multiplying the height by the stride, keeps the test from overflowing.
    // It comes before new_picture, so short data that claims a large picture is refused before the
    // picture is made.
    if (stride == 0 || bitmap.height > pixels.size() / stride)
        return std::unexpected("bitmap rows lie past the end of the data");
    auto image = new_picture(bitmap, layout, limits);
    if (!image) return image;
    for (std::uint64_t stored = 0; stored < bitmap.height; ++stored) {
        const std::uint8_t* row = pixels.data() + stored * stride;
        const std::uint64_t y = output_row(bitmap, stored);
        for (std::uint64_t x = 0; x < bitmap.width; ++x) put(*image, y, x, pixel_at(bitmap, row, x));
    }
    return image;
}

// RLE8 and RLE4: runs and literal stretches of palette indices, with end-of-line, delta and end-of-picture
// codes. Pixels a run puts past the row's end are dropped; pixels never set stay black. The data must
// reach an end-of-picture code or the picture's last row.
DecodeResult decode_rle(const Bitmap& bitmap, ByteView data, const DecodeLimits& limits) {
    auto image = new_picture(bitmap, PixelLayout::Rgb, limits);
    if (!image) return image;
    auto colour = [&](unsigned index) { return index < bitmap.palette_size ? bitmap.palette[index] : Colour{}; };
    std::uint64_t x = 0, y = 0;
    // x advances even when the pixel is dropped, so later codes count from the right place. y
    // needs no test here: the loop condition has checked it, and the codes that change y emit
    // nothing.
    auto emit = [&](unsigned index) {
        if (x < bitmap.width) put(*image, output_row(bitmap, y), x, colour(index));
        ++x;
    };
    const bool four = bitmap.compression == Rle4;
    std::size_t at = 0;
    while (y < bitmap.height) {
        if (data.size() - at < 2) return std::unexpected("bitmap data ends inside the picture");
        const unsigned count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            const std::uint64_t drawn = std::min<std::uint64_t>(count, x < bitmap.width ? bitmap.width - x : 0);
            // RLE4 alternates the two halves of the value byte, high half first: the bytes 05 12
            // draw 1, 2, 1, 2, 1.
            for (std::uint64_t i = 0; i < drawn; ++i) emit(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            x += count - drawn;
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (data.size() - at < 2) return std::unexpected("bitmap data ends inside the picture");
            // A delta may move y past the picture; the loop then ends and the picture is returned
            // as it stands.
            x += data[at], y += data[at + 1];
            at += 2;
        } else {
            // Literal stretches are padded to an even number of bytes: 5 indices take 6 bytes in
            // RLE8, and in RLE4 3 bytes padded to 4.
            const std::size_t bytes = four ? (value + 3) / 4 * 2 : (value + 1) / 2 * 2;
            if (data.size() - at < bytes) return std::unexpected("bitmap data ends inside the picture");
            for (unsigned i = 0; i < value; ++i) {
                emit(four ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 0x0F) : data[at + i]);
            }
            at += bytes;
        }
    }
    return image;
}

// The AND mask (one bit a pixel, rows padded to 32 bits, in the colour rows' order) as alpha.
void apply_and_mask(const Bitmap& bitmap, ByteView mask, PixelImage& image) {
    const std::uint64_t stride = stride_of(bitmap.width, 1);
    if (bitmap.height > mask.size() / stride) return;  // no mask: opaque
    for (std::uint64_t stored = 0; stored < bitmap.height; ++stored) {
        const std::uint8_t* row = mask.data() + stored * stride;
        std::uint8_t* out = image.pixels.data() + output_row(bitmap, stored) * image.row_bytes();
        for (std::uint64_t x = 0; x < bitmap.width; ++x) {
            bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
            out[4 * x + 3] = transparent ? 0 : 255;
        }
    }
}

bool any_alpha(const PixelImage& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] != 0) return true;
    }
    return false;
}

}  // namespace

DecodeResult decode_bmp(ByteView file, const DecodeLimits& limits) {
    Fields fields{file};
    if (!fields.has(0, file_header_size) || file[0] != 'B' || file[1] != 'M') return std::unexpected("not a BMP image");
    auto bitmap = read_bitmap_header(file.subspan(file_header_size));
    if (!bitmap) return std::unexpected(bitmap.error());
    const std::uint64_t offset = *fields.u32(10);
    // colours_end counts from the bitmap header, so the 14 bytes before it are added: a 40-byte
    // header with 16 palette entries needs an offset of at least 14 + 40 + 64 = 118.
    if (offset < file_header_size + bitmap->colours_end || offset > file.size()) {
        return std::unexpected("bitmap pixel offset lies outside the file");
    }
    ByteView pixels = file.subspan(static_cast<std::size_t>(offset));
    if (bitmap->compression == Rle8 || bitmap->compression == Rle4) return decode_rle(*bitmap, pixels, limits);
    PixelLayout layout = bitmap->alpha.width > 0 ? PixelLayout::Rgba : PixelLayout::Rgb;
    return decode_rows(*bitmap, pixels, layout, limits);
}

DecodeResult decode_icon_bitmap(ByteView data, const DecodeLimits& limits) {
    auto bitmap = read_bitmap_header(data);
    if (!bitmap) return std::unexpected(bitmap.error());
    if (bitmap->compression == Rle8 || bitmap->compression == Rle4)
        return std::unexpected("icon bitmaps are not compressed");
    // Has to happen before decode_rows, which would otherwise ask for twice the colour rows. A
    // height of 1 becomes 0, hence the second test for an empty picture.
    bitmap->height /= 2;  // the colour rows; the mask rows follow them
    if (bitmap->height == 0) return std::unexpected("bitmap has no pixels");
    // With no alpha mask given, the top byte of a 32-bit icon pixel is read as alpha, whereas
    // decode_bmp ignores it.
    if (bitmap->bit_count == 32 && bitmap->alpha.width == 0) bitmap->alpha = *BitField::of(0xFF000000);
    ByteView pixels = data.subspan(static_cast<std::size_t>(bitmap->colours_end));
    auto image = decode_rows(*bitmap, pixels, PixelLayout::Rgba, limits);
    if (!image) return image;
    if (bitmap->bit_count != 32 || !any_alpha(*image)) {
        // decode_rows succeeded, so the data holds all these colour bytes and the subspan below
        // starts inside it or at its end.
        const std::uint64_t colour_bytes = stride_of(bitmap->width, bitmap->bit_count) * bitmap->height;
        apply_and_mask(*bitmap, pixels.subspan(static_cast<std::size_t>(colour_bytes)), *image);
    }
    return image;
}

}  // namespace quorvane
