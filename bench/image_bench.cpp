// The picture fetch's conversion: a 2 MiB JPEG of 4000 × 3000 and a 256 × 256 ICO to base64 PNG (time and
// the peak of heap memory during one conversion), and the refusal of headers that claim huge pictures.
//   build/release/bench/image_bench --benchmark_counters_tabular=true

#include "api/image_fetch.hpp"
#include "images/image_decoding.hpp"
#include "support/image_fixtures.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

// Every heap allocation of the process (libjpeg's and libpng's included) counted by its usable size.
extern "C" {
// The allocator's own entry points in glibc. The replacements below must call these, since a call
// to malloc from within malloc would never end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
// Usable bytes now allocated, over all threads.
std::atomic<std::int64_t> heap_now{0};
// The highest heap_now since convert last set it back.
std::atomic<std::int64_t> heap_peak{0};

// Adds a new block to the total, raises the peak if needed and passes the pointer through. A
// failed allocation, null, counts nothing.
void* counted(void* p) {
    if (!p) return p;
    std::int64_t now = heap_now += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = heap_peak.load();
    // A failed exchange loads the current peak into the local one, so the loop ends once this
    // thread has stored its total or another has stored one at least as high.
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

// Must run while the block is still allocated, because its size is asked of the allocator.
void uncount(void* p) {
    if (p) heap_now -= static_cast<std::int64_t>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* p, std::size_t size) {
    // The size of the old block can't be read once realloc has moved or released it, so it is
    // taken off first and the new block is counted whole.
    uncount(p);
    return counted(__libc_realloc(p, size));
}
void free(void* p) {
    uncount(p);
    __libc_free(p);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    *out = counted(__libc_memalign(alignment, size));
    return *out ? 0 : ENOMEM;
}
}

namespace quorvane::test {
namespace {

// A photograph's worth of detail: smooth gradients under a little noise.
Bytes photo_pixels(std::uint32_t width, std::uint32_t height) {
    // The product is formed in size_t, so large 32-bit sides don't wrap.
    Bytes out(std::size_t{width} * height * 3);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t pixel = i / 3, x = pixel % width, y = pixel / width;
        // A linear congruential step from a fixed seed: the noise, 0 to 55, is the same in every
        // run, and so is the picture.
        seed = seed * 1103515245 + 12345;
        // One gradient per channel. At x 2000, y 1500 of a 4000 × 3000 picture the three values
        // before noise are 127, 127 and 111.
        const std::size_t smooth = (i % 3 == 0   ? x * 255 / width
                                    : i % 3 == 1 ? y * 255 / height
                                                 : (x + y) * 127 / width);
        // The first gradient reaches 254 and the noise 55, so without the cap the sum of 309 would
        // wrap to a dark value.
        out[i] = static_cast<std::uint8_t>(std::min<std::size_t>(255, smooth + (seed >> 16) % 56));
    }
    return out;
}

// The best quality whose file stays within the fetch's body limit.
const Bytes& large_jpeg() {
    static const Bytes jpeg = [] {
        Bytes pixels = photo_pixels(4000, 3000);
        Bytes best;
        // Steps down from 95 by 5 and stops at the first file that fits. If none does, the one of
        // quality 30 is kept.
        for (int quality = 95; quality >= 30; quality -= 5) {
            best = make_jpeg({.width = 4000, .height = 3000, .quality = quality, .pixels = pixels});
            if (best.size() <= image_body_limit) break;
        }
        return best;
    }();
    return jpeg;
}

const Bytes& large_icon() {
    static const Bytes icon = [] {
        // An ICO directory entry keeps each side in one byte and writes 256 as 0; the bitmap
        // itself is given its real size.
        return ico_file({{.width = 0,
                          .height = 0,
                          .bits = 32,
                          .data = icon_bitmap_32(256, 256, test_pixels(256, 256, 4, true), Bytes(256 * 256, 0))}});
    }();
    return icon;
}

// Times the whole conversion and reports its sizes and heap peak. The picture is built by the
// caller before the loop starts, so its making is not in the time.
void convert(benchmark::State& state, const Bytes& picture) {
    std::size_t png_size = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        std::int64_t before = heap_now.load();
        // Starts the peak at the present level, so that what lives outside the conversion, such as
        // the picture, is subtracted below.
        heap_peak = before;
        auto answer = image_to_png_base64(picture);
        if (!answer) {
            state.SkipWithError(answer.error().text().c_str());
            return;
        }
        // Four base64 characters carry three bytes; padding can make this up to two bytes too
        // high, which doesn't matter in MiB.
        png_size = answer->size() / 4 * 3;
        peak = std::max(peak, heap_peak.load() - before);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["input_MiB"] = static_cast<double>(picture.size()) / (1 << 20);
    state.counters["png_MiB"] = static_cast<double>(png_size) / (1 << 20);
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
}

void BM_Jpeg4000x3000ToPng(benchmark::State& state) { convert(state, large_jpeg()); }
BENCHMARK(BM_Jpeg4000x3000ToPng)->Unit(benchmark::kMillisecond)->Iterations(5);

// The decoding alone, to tell its share from the PNG encoder's.
void BM_Jpeg4000x3000DecodeOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto image = decode_image(large_jpeg());
        if (!image) state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Jpeg4000x3000DecodeOnly)->Unit(benchmark::kMillisecond);

void BM_Ico256ToPng(benchmark::State& state) { convert(state, large_icon()); }
BENCHMARK(BM_Ico256ToPng)->Unit(benchmark::kMillisecond);

// Headers of 65535 × 65535 pictures: refused before any pixel memory.
void refuse(benchmark::State& state, const Bytes& picture) {
    for (auto _ : state) {
        auto answer = image_to_png_base64(picture);
        if (answer) state.SkipWithError("a huge picture was converted");
        benchmark::DoNotOptimize(answer);
    }
}

void BM_RefuseHugeBmp(benchmark::State& state) {
    // The header claims 4,294,836,225 pixels, with only 64 bytes of data behind it.
    refuse(state, bmp_file(info_header({.width = 65535, .height = 65535}), Bytes(64, 0)));
}
BENCHMARK(BM_RefuseHugeBmp)->Unit(benchmark::kMicrosecond);

void BM_RefuseHugeJpeg(benchmark::State& state) {
    Bytes jpeg = make_jpeg({.width = 16, .height = 16});
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        // FF C0 marks a baseline frame header. After it come two bytes of length and one of
        // precision, so height and width lie at i + 5 to i + 8, which the loop's bound keeps
        // inside the file.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            std::memset(&jpeg[i + 5], 0xFF, 4);  // height and width 65535
            break;
        }
    }
    refuse(state, jpeg);
}
BENCHMARK(BM_RefuseHugeJpeg)->Unit(benchmark::kMicrosecond);

void BM_RefuseHugeIcoEntry(benchmark::State& state) {
    // The height in an icon's bitmap header covers the colour rows and the mask rows, hence twice
    // the picture's height.
    refuse(state, ico_file({{.data = info_header({.width = 65535, .height = 2 * 65535, .bits = 32})}}));
}
BENCHMARK(BM_RefuseHugeIcoEntry)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane::test

BENCHMARK_MAIN();
