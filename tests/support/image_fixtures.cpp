/*
 * Builds encoded pictures in memory for tests, including ones whose header fields disagree with
 * their contents. The BMP and ICO builders append little-endian fields to a growing byte vector,
 * and their results chain: a header followed by a palette goes into a BMP file, and an icon bitmap
 * serves as the data of an icon entry. The JPEG path generates pixels when the caller gives none
 * and feeds them row by row to libjpeg. Nothing is kept between calls.
 */
#include "support/image_fixtures.hpp"

#include "images/png_image.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace quorvane::test {

// Bits above the low 16 are dropped; 0x1234 goes out as 34 12.
void put_le16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_le32(Bytes& out, std::uint32_t value) {
    put_le16(out, value & 0xFFFF);
    put_le16(out, value >> 16);
}

Bytes test_pixels(std::uint32_t width, std::uint32_t height, int channels, bool noisy) {
    Bytes out(std::size_t{width} * height * static_cast<std::size_t>(channels));
    // A fixed seed gives the same noise on every run.
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Even channels ramp only along the row, while odd ones also add a ramp down the
                // rows. The sum wraps at 256. With width 16, x = 8 and y = 0, channel 0 gives 127
                // and channel 1 gives 255.
                std::uint32_t value = (x * (c + 1) * 255 / width + y * 255 / height * (c % 2)) & 0xFF;
                if (noisy) {
                    seed = seed * 1103515245 + 12345;
                    value = (value + (seed >> 16) % 96) & 0xFF;
                }
                out[(std::size_t{y} * width + x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(value);
            }
        }
    }
    return out;
}

namespace {

// Each AC coefficient of a grey picture in its own scan, first at 1/512 and then one bit more per scan.
std::vector<jpeg_scan_info> bit_by_bit_scans() {
    std::vector<jpeg_scan_info> scans;
    // The DC scan must precede the AC scans of a progressive file. After it come ten scans for
    // each of 63 coefficients, one first pass and nine refinements, 631 in all.
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0, 0, 0, 0}, k, k, 0, 9});
        for (int ah = 9; ah >= 1; --ah) scans.push_back({1, {0, 0, 0, 0}, k, k, ah, ah - 1});
    }
    return scans;
}

}  // namespace

Bytes make_jpeg(const JpegSpec& spec) {
    const int components = spec.colour == JpegSpec::Colour::Grey ? 1 : spec.colour == JpegSpec::Colour::Rgb ? 3 : 4;
    Bytes pixels = spec.pixels.empty() ? test_pixels(spec.width, spec.height, components) : spec.pixels;
    // Checked before compression, because the row pointers below are computed from the size in the
    // spec and would run past a shorter buffer.
    if (pixels.size() != std::size_t{spec.width} * spec.height * static_cast<std::size_t>(components)) {
        throw std::invalid_argument("JPEG pixels do not match the size");
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Given a null buffer, libjpeg allocates and grows the output itself and leaves freeing it to
    // the caller.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = spec.width;
    cinfo.image_height = spec.height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on the input colour space, so that is set first; quality and scan script
    // come after, or the defaults would replace them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    // Declared outside the branch because cinfo keeps only a pointer to the script, which must
    // live until compression ends.
    std::vector<jpeg_scan_info> scans;
    if (spec.many_scans) {
        scans = bit_by_bit_scans();
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    } else if (spec.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t{spec.width} * static_cast<std::size_t>(components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels.data() + std::size_t{cinfo.next_scanline} * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer pointer and size are final only once compression has finished.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

Bytes make_png(const PixelImage& image) {
    auto png = encode_png(image);
    if (!png) throw std::runtime_error(png.error());
    return *png;
}

Bytes info_header(const InfoHeader& header) {
    Bytes out;
    put_le32(out, header.size);
    // The 12-byte header has 16-bit dimensions and ends after the bit count, so the remaining
    // fields of the spec are ignored.
    if (header.size == 12) {
        put_le16(out, static_cast<std::uint32_t>(header.width));
        put_le16(out, static_cast<std::uint32_t>(header.height));
        put_le16(out, header.planes);
        put_le16(out, header.bits);
        return out;
    }
    put_le32(out, static_cast<std::uint32_t>(header.width));
    put_le32(out, static_cast<std::uint32_t>(header.height));
    put_le16(out, header.planes);
    put_le16(out, header.bits);
    put_le32(out, header.compression);
    put_le32(out, 0);     // image size
    put_le32(out, 2835);  // 72 dpi
    put_le32(out, 2835);
    put_le32(out, header.colours_used);
    put_le32(out, 0);  // important colours
    // Masks go in only as far as the declared size has room: three fit in 52 bytes, four in 56,
    // and none in 40.
    for (std::size_t i = 0; i < header.masks.size() && out.size() + 4 <= header.size && header.size > 40; ++i) {
        put_le32(out, header.masks[i]);
    }
    // Longer headers are padded with zeros to their declared size. A declared size under 40, other
    // than 12, still yields all 40 bytes.
    out.resize(std::max<std::size_t>(out.size(), header.size), 0);
    return out;
}

// Colours are given as 0xRRGGBB, so 0xFF8000 is stored as 00 80 FF.
Bytes palette(std::initializer_list<std::uint32_t> rgb, bool core) {
    Bytes out;
    for (std::uint32_t colour : rgb) {
        out.push_back(static_cast<std::uint8_t>(colour));
        out.push_back(static_cast<std::uint8_t>(colour >> 8));
        out.push_back(static_cast<std::uint8_t>(colour >> 16));
        if (!core) out.push_back(0);
    }
    return out;
}

Bytes bmp_file(const Bytes& header_and_palette, const Bytes& pixels, std::int64_t pixel_offset) {
    Bytes out = {'B', 'M'};
    // An explicit offset changes only the header field; the pixels still follow the palette
    // directly. By default a 40-byte header with two 4-byte palette entries gives 14 + 48 = 62.
    const std::size_t offset =
        pixel_offset >= 0 ? static_cast<std::size_t>(pixel_offset) : 14 + header_and_palette.size();
    put_le32(out, static_cast<std::uint32_t>(14 + header_and_palette.size() + pixels.size()));
    put_le32(out, 0);
    put_le32(out, static_cast<std::uint32_t>(offset));
    out.insert(out.end(), header_and_palette.begin(), header_and_palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes ico_file(const std::vector<IconEntry>& entries) {
    Bytes out;
    put_le16(out, 0);
    put_le16(out, 1);
    put_le16(out, static_cast<std::uint32_t>(entries.size()));
    // Data starts after the 6-byte header and 16 bytes per entry, at 38 for two entries.
    std::size_t next = 6 + 16 * entries.size();
    Bytes data;
    for (const auto& entry : entries) {
        out.push_back(entry.width);
        out.push_back(entry.height);
        out.push_back(0);  // colour count
        out.push_back(0);
        put_le16(out, 1);
        put_le16(out, entry.bits);
        put_le32(out, static_cast<std::uint32_t>(entry.data.size()));
        put_le32(out, static_cast<std::uint32_t>(entry.offset >= 0 ? static_cast<std::size_t>(entry.offset) : next));
        // Advances even when an entry states its own offset, since its data is still appended in
        // order and later entries must point past it.
        next += entry.data.size();
        data.insert(data.end(), entry.data.begin(), entry.data.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Both inputs are indexed unchecked: `rgba` needs four bytes per pixel and `mask` one. The header
// states twice the height because it counts the colour rows and the mask rows together, and both
// are stored bottom row first.
Bytes icon_bitmap_32(std::uint32_t width, std::uint32_t height, const Bytes& rgba, const Bytes& mask) {
    Bytes out = info_header({.size = 40,
                             .width = static_cast<std::int32_t>(width),
                             .height = static_cast<std::int32_t>(2 * height),
                             .bits = 32});
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::uint32_t y = height - 1 - stored;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = rgba.data() + (std::size_t{y} * width + x) * 4;
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    // Mask rows are padded to 32 bits: width 16 takes 4 bytes, width 33 takes 8.
    const std::size_t mask_stride = (width + 31) / 32 * 4;
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::uint32_t y = height - 1 - stored;
        Bytes row(mask_stride, 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit, so x = 9 sets 0x40 in byte 1.
            if (mask[std::size_t{y} * width + x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace quorvane::test
