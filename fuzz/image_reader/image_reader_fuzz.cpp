// Fuzz target for the picture readers: hostile bytes must give a picture or a refusal, never a crash,
// a hang or an allocation past the limit. The first byte chooses the entry point (the format dispatch
// of whole files, or the bitmap reader of ICO entries); a decoded picture must match its size and
// encode as PNG.
// It reads one input from standard input (AFL++'s classic afl-g++ instrumentation, fork server mode):
//   afl-fuzz -i fuzz/image_reader/seeds -o <out> -- <build>/fuzz/image_reader_fuzz

#include "images/bmp_image.hpp"
#include "images/image_decoding.hpp"
#include "images/png_image.hpp"

#include <unistd.h>
#include <cstdlib>
#include <string>

namespace {

// Smaller than the fetch's limit, so that each run stays quick; the checks are the same.
constexpr quorvane::DecodeLimits limits{.max_bytes = 16u << 20};

void check_one(quorvane::ByteView input) {
    if (input.empty()) return;
    quorvane::ByteView rest = input.subspan(1);
    auto image = input[0] % 2 == 0 ? quorvane::decode_image(rest, limits) : quorvane::decode_icon_bitmap(rest, limits);
    if (!image) return;
    if (image->width == 0 || image->height == 0 || image->pixels.size() != image->row_bytes() * image->height ||
        image->pixels.size() > limits.max_bytes) {
        std::abort();
    }
    if (!quorvane::encode_png(*image)) std::abort();
}

}  // namespace

int main() {
    std::string input;
    char chunk[65536];
    for (ssize_t n; (n = read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(n));
    check_one(quorvane::as_bytes(input));
    return 0;
}
