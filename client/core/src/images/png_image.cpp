// libpng reports errors by longjmp to the setjmp of the running stage. Each stage function below holds
// no object with a destructor, so the jump skips none; C++ objects live in the callers.

#include "images/png_image.hpp"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace quorvane {
namespace {

// Ancillary chunks kept and the largest chunk (or decompressed text) libpng will allocate.
constexpr png_uint_32 max_ancillary_chunks = 128;
constexpr png_alloc_size_t max_chunk_bytes = png_alloc_size_t{8} << 20;

// Runs the action when the scope ends, by whichever return. The decoder and encoder use it to
// destroy libpng's structs, so it is declared right after they are created.
template <class Action>
struct OnExit {
    Action action;
    ~OnExit() { action(); }
};

// Carries libpng's reason across the jump: on_png_error fills it, and the caller reads it once a
// stage has returned false. It lives in the caller's frame, which the jump does not unwind.
struct PngFailure {
    char message[160] = "";
};

// libpng requires that an error handler never returns, so this one ends in the jump. The text is
// copied first and cut to 159 characters.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

// `at` never passes `size`, so the subtraction cannot wrap, whereas `at + length` could. A short
// read is an error rather than a partial copy, because libpng expects exactly `length` bytes.
void read_from_memory(png_structp png, png_bytep out, std::size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->at) png_error(png, "unexpected end of data");
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

constexpr std::size_t piece_size = std::size_t{1} << 20;

// Called from inside libpng's C code, which an exception must not cross, so running out of memory
// becomes false. The data is split at piece borders: with 1048000 bytes in the last piece, 1000
// more put 576 there and 424 in a new one.
bool append_bytes(PngPieces& out, const std::uint8_t* data, std::size_t length) noexcept {
    try {
        while (length > 0) {
            if (out.empty() || out.back().size() == piece_size) {
                out.emplace_back();
                // The full capacity is taken at once, so later inserts never move the bytes
                // already in the piece.
                out.back().reserve(piece_size);
            }
            std::size_t taken = std::min(length, piece_size - out.back().size());
            out.back().insert(out.back().end(), data, data + taken);
            data += taken;
            length -= taken;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void write_to_memory(png_structp png, png_bytep data, std::size_t length) {
    // png_error jumps away from here, after append_bytes has returned and its try block is left.
    if (!append_bytes(*static_cast<PngPieces*>(png_get_io_ptr(png)), data, length)) png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int color_type;
    int bit_depth;
    std::size_t row_bytes;
};

// Reads up to the first image data and sets the transforms to the layouts PixelImage holds.
bool read_header(png_structp png, png_infop info, MemoryReader* reader, png_uint_32 max_side, PngHeader* header) {
    // Each stage sets its own jump target, since the one set by an earlier stage points into a
    // function that has already returned.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, reader, read_from_memory);
    png_set_user_limits(png, max_side, max_side);
    png_set_chunk_cache_max(png, max_ancillary_chunks);
    png_set_chunk_malloc_max(png, max_chunk_bytes);
    png_read_info(png, info);
    int color_type = png_get_color_type(png, info);
    int bit_depth = png_get_bit_depth(png, info);
    // The transforms must be chosen before png_read_update_info, which applies them to `info`; the
    // getters below then describe the rows as they will be delivered. A palette picture with a
    // tRNS chunk thus reports RGBA at 8 bits.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->color_type = png_get_color_type(png, info);
    header->bit_depth = png_get_bit_depth(png, info);
    header->row_bytes = png_get_rowbytes(png, info);
    return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// The order is fixed by the format: header, rows, end. Samples of 16 bits need no byte swap,
// because PixelImage already holds them big-endian.
bool write_image(png_structp png, png_infop info, const PixelImage* image, int color_type, png_bytepp rows,
                 PngPieces* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, write_to_memory, flush_nothing);
    png_set_IHDR(png, info, image->width, image->height, image->bit_depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

std::optional<PixelLayout> layout_of(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: return PixelLayout::Grey;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return PixelLayout::GreyAlpha;
        case PNG_COLOR_TYPE_RGB: return PixelLayout::Rgb;
        case PNG_COLOR_TYPE_RGB_ALPHA: return PixelLayout::Rgba;
        default: return std::nullopt;
    }
}

int color_type_of(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Grey: return PNG_COLOR_TYPE_GRAY;
        case PixelLayout::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case PixelLayout::Rgb: return PNG_COLOR_TYPE_RGB;
        case PixelLayout::Rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
    return PNG_COLOR_TYPE_RGB_ALPHA;
}

// The pointers refer into `pixels`, so that buffer must not be resized or freed while libpng uses
// them.
std::vector<png_bytep> row_pointers(std::uint8_t* pixels, std::size_t row_bytes, std::uint32_t height) {
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = pixels + std::size_t{y} * row_bytes;
    return rows;
}

}  // namespace

bool starts_with_png_signature(ByteView bytes) {
    return bytes.size() >= png_signature.size() &&
           std::equal(png_signature.begin(), png_signature.end(), bytes.begin());
}

DecodeResult decode_png(ByteView bytes, const DecodeLimits& limits) {
    if (!starts_with_png_signature(bytes)) return std::unexpected("not a PNG image");
    PngFailure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (!png) return std::unexpected("cannot start the PNG reader");
    png_infop info = png_create_info_struct(png);
    // Set up before `info` is checked, so a failed png_create_info_struct still frees the reader.
    // The capture by reference makes the destroy call see the current pointers.
    const OnExit release{[&] { png_destroy_read_struct(&png, &info, nullptr); }};
    if (!info) return std::unexpected("cannot start the PNG reader");

    MemoryReader reader{bytes.data(), bytes.size(), 0};
    PngHeader header{};
    if (!read_header(png, info, &reader, limits.max_side, &header))
        return std::unexpected(std::string(failure.message));
    auto layout = layout_of(header.color_type);
    if (!layout || (header.bit_depth != 8 && header.bit_depth != 16)) return std::unexpected("unexpected PNG layout");
    auto image = new_pixel_image(header.width, header.height, *layout, header.bit_depth, limits);
    if (!image) return image;
    // libpng writes its own row length through each row pointer. Were it longer than the spacing
    // of the rows, one row would run into the next and the last would pass the end of the buffer.
    if (header.row_bytes != image->row_bytes()) return std::unexpected("unexpected PNG row length");
    auto rows = row_pointers(image->pixels.data(), image->row_bytes(), image->height);
    if (!read_rows(png, rows.data())) return std::unexpected(std::string(failure.message));
    return image;
}

std::expected<PngPieces, std::string> encode_png_pieces(const PixelImage& image) {
    // The row pointers are computed from the size fields alone, so the buffer must match them
    // exactly; otherwise libpng would read past its end.
    if (image.width == 0 || image.height == 0 || (image.bit_depth != 8 && image.bit_depth != 16) ||
        image.pixels.size() != image.row_bytes() * image.height) {
        return std::unexpected("picture does not match its size");
    }
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (!png) return std::unexpected("cannot start the PNG writer");
    png_infop info = png_create_info_struct(png);
    const OnExit release{[&] { png_destroy_write_struct(&png, &info); }};
    if (!info) return std::unexpected("cannot start the PNG writer");

    // libpng's interface takes mutable rows, although writing only reads them.
    auto rows = row_pointers(const_cast<std::uint8_t*>(image.pixels.data()), image.row_bytes(), image.height);
    PngPieces out;
    if (!write_image(png, info, &image, color_type_of(image.layout), rows.data(), &out)) {
        return std::unexpected(std::string(failure.message));
    }
    return out;
}

std::expected<Bytes, std::string> encode_png(const PixelImage& image) {
    auto pieces = encode_png_pieces(image);
    if (!pieces) return std::unexpected(pieces.error());
    Bytes out;
    // The pieces stay alive until the copy is finished, so for a while the file is held twice.
    for (const auto& piece : *pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

}  // namespace quorvane
