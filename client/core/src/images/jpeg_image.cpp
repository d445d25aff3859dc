// libjpeg-turbo ends a failed decode through error_exit, which here jumps back to the setjmp of the
// running stage instead of ending the process. The stage functions hold no object with a destructor,
// so the jump skips none; buffers live in the caller.

#include "images/jpeg_image.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jerror.h>
#include <jpeglib.h>

namespace quorvane {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands the decoder &manager as cinfo->err
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    fail(cinfo);
}

// Warnings are not printed. Data that ends before the picture does is damaged: the decoder would
// otherwise make up the missing rows.
void on_jpeg_message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_jpeg_error(cinfo);
}

struct ScanLimit {
    jpeg_progress_mgr manager;  // first: cinfo->progress points at it
    int max_scans;
};

void on_jpeg_progress(j_common_ptr cinfo) {
    auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > limit->max_scans) {
        auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "too many progressive scans");
        fail(cinfo);
    }
}

struct JpegOutput {
    unsigned width;
    unsigned height;
    int components;
    bool cmyk;
    bool adobe;  // Adobe's files store CMYK inverted
};

bool read_header(j_decompress_ptr cinfo, JpegErrors* errors, ScanLimit* limit, const std::uint8_t* data,
                 std::size_t size, long max_memory, JpegOutput* out) {
    if (setjmp(errors->jump)) return false;
    cinfo->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = on_jpeg_error;
    errors->manager.emit_message = on_jpeg_message;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = max_memory;
    limit->manager.progress_monitor = on_jpeg_progress;
    cinfo->progress = &limit->manager;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    out->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    out->adobe = cinfo->saw_Adobe_marker;
    if (cinfo->jpeg_color_space == JCS_GRAYSCALE) {
        cinfo->out_color_space = JCS_GRAYSCALE;
    } else {
        cinfo->out_color_space = out->cmyk ? JCS_CMYK : JCS_RGB;
    }
    jpeg_calc_output_dimensions(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    out->components = cinfo->out_color_components;
    return true;
}

void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, unsigned width, bool adobe) {
    for (unsigned x = 0; x < width; ++x) {
        unsigned c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        if (!adobe) {
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        rgb[3 * x] = static_cast<std::uint8_t>(c * k / 255);
        rgb[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
        rgb[3 * x + 2] = static_cast<std::uint8_t>(y * k / 255);
    }
}

// Decodes every row into `pixels` (row_bytes apart); CMYK rows pass through `cmyk_row` first.
bool read_rows(j_decompress_ptr cinfo, JpegErrors* errors, const JpegOutput* shape, std::uint8_t* pixels,
               std::size_t row_bytes, std::uint8_t* cmyk_row) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != shape->width || cinfo->output_height != shape->height) {
        std::snprintf(errors->message, sizeof errors->message, "JPEG size changed while decoding");
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* row = pixels + std::size_t{cinfo->output_scanline} * row_bytes;
        JSAMPROW target = shape->cmyk ? cmyk_row : row;
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1) {
            std::snprintf(errors->message, sizeof errors->message, "JPEG rows missing");
            return false;
        }
        if (shape->cmyk) cmyk_row_to_rgb(cmyk_row, row, shape->width, shape->adobe);
    }
    return true;
}

}  // namespace

DecodeResult decode_jpeg(ByteView bytes, const DecodeLimits& limits) {
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        return std::unexpected("not a JPEG image");
    }
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) return std::unexpected("JPEG data too long");
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegErrors errors;
    std::memset(&errors, 0, sizeof errors);
    ScanLimit scan_limit;
    std::memset(&scan_limit, 0, sizeof scan_limit);
    scan_limit.max_scans = max_jpeg_scans;
    struct Release {
        jpeg_decompress_struct* cinfo;
        ~Release() { jpeg_destroy_decompress(cinfo); }  // safe on a decoder never created: it checks mem
    } release{&cinfo};

    // The decoder's own buffers (the coefficients of a progressive picture) stay within the limit too.
    long max_memory = static_cast<long>(std::min<std::size_t>(limits.max_bytes, std::numeric_limits<long>::max()));
    JpegOutput shape{};
    if (!read_header(&cinfo, &errors, &scan_limit, bytes.data(), bytes.size(), max_memory, &shape)) {
        return std::unexpected(std::string(errors.message));
    }
    if (shape.components != 1 && shape.components != 3 && !(shape.cmyk && shape.components == 4)) {
        return std::unexpected("unexpected JPEG colour layout");
    }
    // Checked against the output's size before the decoder allocates anything for the picture.
    if (auto refused =
            pixel_size_refusal(shape.width, shape.height, static_cast<std::uint64_t>(shape.components), limits)) {
        return std::unexpected(*refused);
    }
    auto image = new_pixel_image(shape.width, shape.height,
                                 shape.components == 1 ? PixelLayout::Grey : PixelLayout::Rgb, 8, limits);
    if (!image) return image;
    Bytes cmyk_row(shape.cmyk ? std::size_t{shape.width} * 4 : 0);
    if (!read_rows(&cinfo, &errors, &shape, image->pixels.data(), image->row_bytes(), cmyk_row.data())) {
        return std::unexpected(std::string(errors.message));
    }
    return image;
}

}  // namespace quorvane
