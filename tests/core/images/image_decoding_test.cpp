// The picture decoders on files made at test time: what each layout gives, and the exact refusals of
// damaged, unsupported and oversized pictures.

#include "images/image_decoding.hpp"
#include "images/bmp_image.hpp"
#include "images/ico_image.hpp"
#include "images/jpeg_image.hpp"
#include "images/png_image.hpp"

#include "support/image_fixtures.hpp"

#include "common/heap_wipe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

// The largest single allocation, to show that a refused picture never asked for its pixels.
namespace {
// Atomic because an allocation may come from any thread. Tests set it to 0 right before the call
// they measure and read it right after.
std::atomic<std::size_t> largest_allocation{0};

// Keeps a running maximum. A failed exchange reloads the current value into seen, so the loop ends
// either when this size is stored or when another thread has stored one at least as large. It runs
// inside the allocator and so must not allocate itself.
bool record_allocation(std::size_t size) noexcept {
    std::size_t seen = largest_allocation.load();
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
    return true;
}
// The comma expression registers the watcher while the program's static objects are set up, before
// a test runs; the constant exists only to give that call a place.
[[maybe_unused]] const bool watching = (quorvane::heap_wipe::watch_allocations(record_allocation), true);
}  // namespace

namespace quorvane::test {
namespace {

using Pixel = std::vector<int>;

// Reads one pixel as a number per channel. The step along a row is the channel count alone, so
// this fits pictures of 8 bits per channel, not 16, and x and y must lie inside the picture, as
// nothing checks them.
Pixel pixel(const PixelImage& image, std::uint32_t x, std::uint32_t y) {
    const int channels = channels_of(image.layout);
    const std::uint8_t* at = image.pixels.data() + y * image.row_bytes() + x * static_cast<std::uint32_t>(channels);
    return Pixel(at, at + channels);
}

// A picture that decodes by mistake gives "decoded", which equals none of the expected reasons, so
// the comparison fails with a readable message instead of reading an error that is not there.
std::string refusal(const DecodeResult& result) { return result ? "decoded" : result.error(); }

// Low byte first. It also serves for 32-bit masks given as two halves, the low half first:
// {0xF800, 0} becomes 00 F8 00 00, the mask 0x0000F800.
Bytes le_bytes(std::initializer_list<std::uint32_t> words16) {
    Bytes out;
    for (auto w : words16) put_le16(out, w);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Coordinates count from the top left corner whatever the row order of the file, and value holds
// one number per channel, so its length must match the layout too.
struct Expected {
    std::uint32_t x, y;
    Pixel value;
};

// Only the pixels listed are compared; size and layout are checked for the whole picture.
struct LayoutCase {
    const char* name;
    Bytes file;
    std::uint32_t width, height;
    PixelLayout layout;
    std::vector<Expected> pixels;
};

TEST(BmpImage, LayoutsDecodeToTheirPixels) {
    // 3 × 2 at 24 bits: rows of 9 bytes padded to 12, bottom row first unless the height is negative.
    const Bytes bottom = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};        // red, green, blue
    const Bytes top = {255, 255, 255, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0};  // white, black, grey
    // A bitmap stores blue, green, red, so the bytes 0, 0, 255 that open the bottom row are red
    // and appear at 0,1. The bottom-up and top-down files describe the same picture and share this
    // list.
    const std::vector<Expected> three_by_two = {
        {0, 0, {255, 255, 255}}, {2, 0, {128, 128, 128}}, {0, 1, {255, 0, 0}}, {2, 1, {0, 0, 255}}};

    // In the 5-5-5 case 0x0010 is blue 16 of 31, and 16 × 255 / 31 is 131.6, cut to 131. In RLE8,
    // "2, 1" paints two pixels of index 1; "0, 3, 2, 2, 1, 0" gives three literal indices and a
    // pad byte, and the third falls past the width of 4 and is dropped. After "0, 0" ends the row,
    // "0, 2, 1, 0" moves one pixel right, so the skipped pixel keeps index 0. In RLE4, "5, 0x12"
    // paints 1, 2, 1, 2, 1.
    const LayoutCase cases[] = {
        {"24 bits bottom-up", bmp_file(info_header({.width = 3, .height = 2}), concat({bottom, top})), 3, 2,
         PixelLayout::Rgb, three_by_two},
        {"24 bits top-down", bmp_file(info_header({.width = 3, .height = -2}), concat({top, bottom})), 3, 2,
         PixelLayout::Rgb, three_by_two},
        {"24 bits, 124-byte header",
         bmp_file(info_header({.size = 124, .width = 3, .height = 2}), concat({bottom, top})), 3, 2, PixelLayout::Rgb,
         three_by_two},
        {"1 bit",
         bmp_file(concat({info_header({.width = 10, .height = 1, .bits = 1}), palette({0x000000, 0xFFFFFF})}),
                  {0b10100000, 0b11000000, 0, 0}),
         10,
         1,
         PixelLayout::Rgb,
         {{0, 0, {255, 255, 255}}, {1, 0, {0, 0, 0}}, {9, 0, {255, 255, 255}}}},
        {"4 bits, an index past the palette is black",
         bmp_file(concat({info_header({.width = 3, .height = 1, .bits = 4, .colours_used = 2}),
                          palette({0xFF0000, 0x00FF00})}),
                  {0x01, 0x50, 0, 0}),
         3,
         1,
         PixelLayout::Rgb,
         {{0, 0, {255, 0, 0}}, {1, 0, {0, 255, 0}}, {2, 0, {0, 0, 0}}}},
        {"8 bits",
         bmp_file(concat({info_header({.width = 2, .height = 1, .bits = 8, .colours_used = 2}),
                          palette({0x0000FF, 0xFFFF00})}),
                  {1, 0, 0, 0}),
         2,
         1,
         PixelLayout::Rgb,
         {{0, 0, {255, 255, 0}}, {1, 0, {0, 0, 255}}}},
        {"12-byte header, 8 bits, 3-byte palette",
         bmp_file(concat({info_header({.size = 12, .width = 2, .height = 1, .bits = 8}),
                          palette({0x102030, 0x405060}, true), Bytes(254 * 3, 0)}),
                  {1, 0, 0, 0}),
         2,
         1,
         PixelLayout::Rgb,
         {{0, 0, {0x40, 0x50, 0x60}}, {1, 0, {0x10, 0x20, 0x30}}}},
        {"16 bits, 5-5-5",
         bmp_file(info_header({.width = 3, .height = 1, .bits = 16}), le_bytes({0x7C00, 0x03E0, 0x0010, 0})),
         3,
         1,
         PixelLayout::Rgb,
         {{0, 0, {255, 0, 0}}, {1, 0, {0, 255, 0}}, {2, 0, {0, 0, 131}}}},
        {"16 bits, 5-6-5 fields after a 40-byte header",
         bmp_file(concat({info_header({.width = 2, .height = 1, .bits = 16, .compression = 3}),
                          concat({le_bytes({0xF800, 0}), le_bytes({0x07E0, 0}), le_bytes({0x001F, 0})})}),
                  le_bytes({0x07E0, 0xF800})),
         2,
         1,
         PixelLayout::Rgb,
         {{0, 0, {0, 255, 0}}, {1, 0, {255, 0, 0}}}},
        {"32 bits plain: the fourth byte is not alpha",
         bmp_file(info_header({.width = 1, .height = 1, .bits = 32}), {0x30, 0x20, 0x10, 0x00}),
         1,
         1,
         PixelLayout::Rgb,
         {{0, 0, {0x10, 0x20, 0x30}}}},
        {"32 bits, alpha mask in a 108-byte header",
         bmp_file(info_header({.size = 108,
                               .width = 1,
                               .height = 1,
                               .bits = 32,
                               .compression = 3,
                               .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}),
                  {0x30, 0x20, 0x10, 0x40}),
         1,
         1,
         PixelLayout::Rgba,
         {{0, 0, {0x10, 0x20, 0x30, 0x40}}}},
        {"32 bits, alpha mask in a 56-byte header, low bits",
         bmp_file(info_header({.size = 56,
                               .width = 1,
                               .height = 1,
                               .bits = 32,
                               .compression = 3,
                               .masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF}}),
                  {0x40, 0x30, 0x20, 0x10}),
         1,
         1,
         PixelLayout::Rgba,
         {{0, 0, {0x10, 0x20, 0x30, 0x40}}}},
        {"zero-width green field in a 52-byte header",
         bmp_file(
             info_header(
                 {.size = 52, .width = 1, .height = 1, .bits = 32, .compression = 3, .masks = {0xFF0000, 0, 0xFF}}),
             {0x30, 0x20, 0x10, 0x00}),
         1,
         1,
         PixelLayout::Rgb,
         {{0, 0, {0x10, 0, 0x30}}}},
        {"RLE8: runs, literal stretch past the row's end, end of line, delta, end of picture",
         bmp_file(concat({info_header({.width = 4, .height = 2, .bits = 8, .compression = 1, .colours_used = 3}),
                          palette({0x000000, 0xFF0000, 0x00FF00})}),
                  {2, 1, 0, 3, 2, 2, 1, 0, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1}),
         4,
         2,
         PixelLayout::Rgb,
         {{0, 1, {255, 0, 0}},
          {1, 1, {255, 0, 0}},
          {2, 1, {0, 255, 0}},
          {3, 1, {0, 255, 0}},
          {0, 0, {0, 0, 0}},
          {1, 0, {0, 255, 0}},
          {2, 0, {0, 0, 0}}}},
        {"RLE4: a run alternates its two indices; a literal stretch",
         bmp_file(concat({info_header({.width = 5, .height = 2, .bits = 4, .compression = 2, .colours_used = 3}),
                          palette({0x000000, 0xFF0000, 0x00FF00})}),
                  {5, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 1}),
         5,
         2,
         PixelLayout::Rgb,
         {{0, 1, {255, 0, 0}},
          {1, 1, {0, 255, 0}},
          {4, 1, {255, 0, 0}},
          {0, 0, {0, 255, 0}},
          {1, 0, {255, 0, 0}},
          {2, 0, {0, 255, 0}},
          {3, 0, {0, 0, 0}}}},
    };
    for (const auto& c : cases) {
        // Going through decode_image also proves that the leading bytes lead to the bitmap
        // decoder.
        auto image = decode_image(c.file);
        // Has to stop the test, because the lines below dereference the result.
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        EXPECT_EQ(image->layout, c.layout) << c.name;
        for (const auto& p : c.pixels)
            EXPECT_EQ(pixel(*image, p.x, p.y), p.value) << c.name << " at " << p.x << "," << p.y;
    }
}

// The reason is compared as a whole, so rewording a message in a decoder means changing it here.
struct RefusalCase {
    const char* name;
    Bytes file;
    std::string reason;
};

TEST(BmpImage, RefusesWhatItDoesNotSupportOrWhatIsDamaged) {
    // Three colour bytes and one of padding, since bitmap rows fill a multiple of four bytes.
    const Bytes one_pixel = {1, 2, 3, 0};
    // The sizes sit just past each boundary. A 3 × 2 picture at 24 bits needs 2 × 12 = 24 bytes
    // and gets 23; 200 palette colours of four bytes need 800 and find 4; the mask 0xF0F0 has a
    // hole in bits 8 to 11; 0x10000 is bit 16 of a 16-bit pixel. The RLE4 delta has its step to
    // the right but not its step up. The picture of 4 × 1,000,001 would need only about 12 million
    // bytes, so it is its side that is refused.
    const RefusalCase cases[] = {
        {"OS/2 header of 64 bytes", bmp_file(info_header({.size = 64}), one_pixel),
         "bitmap header size 64 is not supported"},
        {"2 bits", bmp_file(info_header({.bits = 2}), one_pixel),
         "bitmap of 2 bits with compression 0 is not supported"},
        {"embedded JPEG", bmp_file(info_header({.compression = 4}), one_pixel),
         "bitmap of 24 bits with compression 4 is not supported"},
        {"bit fields at 24 bits", bmp_file(info_header({.compression = 3}), one_pixel),
         "bitmap of 24 bits with compression 3 is not supported"},
        {"RLE8 at 4 bits", bmp_file(info_header({.bits = 4, .compression = 1}), one_pixel),
         "bitmap of 4 bits with compression 1 is not supported"},
        {"16 bits in a 12-byte header", bmp_file(info_header({.size = 12, .bits = 16}), one_pixel),
         "bitmap of 16 bits with compression 0 is not supported"},
        {"two planes", bmp_file(info_header({.planes = 2}), one_pixel), "bitmap planes must be 1"},
        {"zero width", bmp_file(info_header({.width = 0}), one_pixel), "bitmap has no pixels"},
        {"negative width", bmp_file(info_header({.width = -1}), one_pixel), "bitmap has no pixels"},
        {"zero height", bmp_file(info_header({.height = 0}), one_pixel), "bitmap has no pixels"},
        {"last row one byte short", bmp_file(info_header({.width = 3, .height = 2}), Bytes(23, 0)),
         "bitmap rows lie past the end of the data"},
        {"pixel offset past the file", bmp_file(info_header({}), one_pixel, 1000),
         "bitmap pixel offset lies outside the file"},
        {"pixel offset inside the header", bmp_file(info_header({}), one_pixel, 20),
         "bitmap pixel offset lies outside the file"},
        {"palette past the file", bmp_file(info_header({.bits = 8, .colours_used = 200}), one_pixel),
         "bitmap palette lies past the end of the data"},
        {"mask with a gap",
         bmp_file(info_header({.size = 52, .bits = 16, .compression = 3, .masks = {0xF0F0, 0x0F00, 0x000F}}),
                  one_pixel),
         "bitmap mask is not one run of bits"},
        {"16-bit mask past 16 bits",
         bmp_file(info_header({.size = 52, .bits = 16, .compression = 3, .masks = {0x10000, 0xFF, 0}}), one_pixel),
         "bitmap mask wider than its pixels"},
        {"masks past the file", Bytes(bmp_file(info_header({.bits = 32, .compression = 3}), {})),
         "bitmap masks lie past the end of the data"},
        {"RLE8 without an end",
         bmp_file(concat({info_header({.width = 2, .height = 2, .bits = 8, .compression = 1}), Bytes(1024, 0)}),
                  {2, 1}),
         "bitmap data ends inside the picture"},
        {"RLE8 literal stretch past the data",
         bmp_file(concat({info_header({.width = 8, .height = 1, .bits = 8, .compression = 1}), Bytes(1024, 0)}),
                  {0, 8, 1, 1}),
         "bitmap data ends inside the picture"},
        {"RLE4 delta past the data",
         bmp_file(concat({info_header({.width = 8, .height = 1, .bits = 4, .compression = 2}), Bytes(64, 0)}),
                  {0, 2, 1}),
         "bitmap data ends inside the picture"},
        {"header cut short", Bytes(bmp_file(Bytes{40, 0, 0, 0, 1, 0}, {})),
         "bitmap header lies past the end of the data"},
        // Found by fuzzing: a few bytes of RLE make a 4 × 1,000,001 picture that no PNG writer would take.
        {"a side longer than PNG is written with",
         bmp_file(concat({info_header({.width = 4, .height = 1'000'001, .bits = 8, .compression = 1}), Bytes(1024, 0)}),
                  {0, 1}),
         "image side is longer than the limit"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(decode_image(c.file)), c.reason) << c.name;
}

TEST(BmpImage, RefusesAHugeClaimBeforeAskingForItsPixels) {
    // 65535 × 65535 pixels of three bytes come to about 12.9 thousand million bytes, claimed by a
    // file with 64 bytes of pixel data.
    const Bytes file = bmp_file(info_header({.width = 65535, .height = 65535}), Bytes(64, 0));
    // Reset only after the file is built, so that neither its bytes nor an earlier test's pictures
    // count.
    largest_allocation = 0;
    EXPECT_EQ(refusal(decode_bmp(file)), "image needs more memory than the limit");
    // The bound leaves room for small requests such as the error text, but not for a pixel buffer.
    EXPECT_LT(largest_allocation.load(), std::size_t{64 * 1024});

    // Within the memory limit, the rows the header promises must be in the file before anything is made.
    const Bytes tall = bmp_file(info_header({.width = 8000, .height = 8000}), Bytes(64, 0));
    // 8000 × 8000 × 3 is 192,000,000 bytes, which passes the memory check and would stand out at
    // once if it were asked for before the length check.
    largest_allocation = 0;
    EXPECT_EQ(refusal(decode_bmp(tall)), "bitmap rows lie past the end of the data");
    EXPECT_LT(largest_allocation.load(), std::size_t{64 * 1024});
}

TEST(BmpImage, RleMayNotOutgrowTheLimit) {
    // Compressed rows have no fixed length, so the file's size cannot disprove the header's claim.
    // The data here is a bare end-of-picture code, and 20000 × 20000 × 3 = 1,200,000,000 bytes
    // must be refused from the header alone.
    const Bytes file = bmp_file(
        concat({info_header({.width = 20000, .height = 20000, .bits = 8, .compression = 1}), Bytes(1024, 0)}), {0, 1});
    largest_allocation = 0;
    EXPECT_EQ(refusal(decode_bmp(file)), "image needs more memory than the limit");
    EXPECT_LT(largest_allocation.load(), std::size_t{64 * 1024});
}

// Repeats one pixel's components over the whole picture; the number of components must match the
// colour space that the JPEG is encoded in.
Bytes uniform(std::uint32_t width, std::uint32_t height, Bytes components) {
    Bytes out;
    for (std::uint32_t i = 0; i < width * height; ++i) out.insert(out.end(), components.begin(), components.end());
    return out;
}

// JPEG is lossy, so each channel may be off by up to 8 in either direction. A different number of
// channels fails outright, which keeps a grey result from passing for RGB.
bool near(const Pixel& got, const Pixel& want, int tolerance = 8) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    }
    return true;
}

TEST(JpegImage, GreyStaysGreyColourBecomesRgbCmykIsConverted) {
    // Each picture is of one colour, whose components the case gives; its pixels are made as it is encoded.
    struct Case {
        const char* name;
        JpegSpec spec;
        std::initializer_list<std::uint8_t> colour;
        PixelLayout layout;
        Pixel centre;
    };
    // With inverted values each ink scales the light that black lets through. Dark red is 255, 0,
    // 0 with black 128: red gives 255 × 128 / 255 = 128, while green and blue give 0.
    const Case cases[] = {
        {"baseline RGB", {.width = 40, .height = 30}, {200, 100, 50}, PixelLayout::Rgb, {200, 100, 50}},
        {"progressive RGB",
         {.width = 40, .height = 30, .progressive = true},
         {10, 220, 90},
         PixelLayout::Rgb,
         {10, 220, 90}},
        {"grey", {.width = 17, .height = 9, .colour = JpegSpec::Colour::Grey}, {77}, PixelLayout::Grey, {77}},
        // libjpeg writes CMYK with Adobe's marker, whose values are inverted: 0 is full ink.
        {"Adobe CMYK cyan",
         {.width = 16, .height = 16, .colour = JpegSpec::Colour::Cmyk},
         {0, 255, 255, 255},
         PixelLayout::Rgb,
         {0, 255, 255}},
        {"Adobe CMYK dark red",
         {.width = 16, .height = 16, .colour = JpegSpec::Colour::Cmyk},
         {255, 0, 0, 128},
         PixelLayout::Rgb,
         {128, 0, 0}},
    };
    for (const auto& c : cases) {
        // The table is constant and carries no pixels, so each case fills a copy of its spec
        // before encoding.
        JpegSpec spec = c.spec;
        spec.pixels = uniform(spec.width, spec.height, c.colour);
        auto image = decode_image(make_jpeg(spec));
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        EXPECT_EQ(image->width, spec.width) << c.name;
        EXPECT_EQ(image->height, spec.height) << c.name;
        EXPECT_EQ(image->layout, c.layout) << c.name;
        // One pixel is enough for a picture of a single colour, and the tolerance absorbs the loss
        // of encoding.
        EXPECT_TRUE(near(pixel(*image, spec.width / 2, spec.height / 2), c.centre)) << c.name;
    }
}

// The frame header's height and width (after FF C0 or FF C2, its length and its precision).
Bytes with_frame_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    // The bound keeps i + 8, the last byte written below, inside the data.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // Both numbers are stored high byte first, height before width: 65500 is 0xFFDC and
            // becomes FF DC.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8), jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8), jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    // Marks the test as failed but lets it go on, so the unchanged picture is still returned.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(JpegImage, DamagedOrHostileFilesAreRefusedAndTheProcessGoesOn) {
    const Bytes good = make_jpeg({.width = 64, .height = 48, .pixels = test_pixels(64, 48, 3, true)});
    // The start of the file is left whole, so the decoder gets going and runs out of data later
    // on.
    Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    // Changing only the announced size leaves a well-formed file that claims 65500 × 65500 × 3,
    // about 12.9 thousand million bytes. The four-byte file is a start marker followed directly by
    // an end marker.
    const RefusalCase cases[] = {
        {"cut in half", truncated, "Premature end of JPEG file"},
        {"65500 × 65500 announced", with_frame_size(good, 65500, 65500), "image needs more memory than the limit"},
        {"no frame after the start", {0xFF, 0xD8, 0xFF, 0xD9}, "JPEG datastream contains no image"},
        {"over 600 progressive scans",
         make_jpeg({.width = 16, .height = 16, .colour = JpegSpec::Colour::Grey, .many_scans = true}),
         "too many progressive scans"},
    };
    // The cases run one after another in the same process, so an error path that ended it would
    // take the later cases with it.
    for (const auto& c : cases) EXPECT_EQ(refusal(decode_image(c.file)), c.reason) << c.name;
    // The picture needs 64 × 48 × 3 = 9216 bytes. A limit of 9215 refuses it and one of 9216 takes
    // it, so the limit itself is still allowed.
    EXPECT_EQ(refusal(decode_jpeg(good, {.max_bytes = 64 * 48 * 3 - 1})), "image needs more memory than the limit");
    EXPECT_TRUE(decode_jpeg(good, {.max_bytes = 64 * 48 * 3}));
}

TEST(PngImage, ReadsAndWritesEachLayoutAsStored) {
    for (PixelLayout layout : {PixelLayout::Grey, PixelLayout::GreyAlpha, PixelLayout::Rgb, PixelLayout::Rgba}) {
        for (int depth : {8, 16}) {
            PixelImage image{.width = 7, .height = 5, .layout = layout, .bit_depth = depth};
            // The third argument is the bytes per pixel: RGBA at 16 bits is 4 × 16 / 8 = 8, and
            // grey at 8 bits is 1.
            image.pixels = test_pixels(7, 5, channels_of(layout) * depth / 8, true);
            auto back = decode_png(make_png(image));
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(back->layout, layout);
            EXPECT_EQ(back->bit_depth, depth);
            // PNG is lossless, so the bytes must come back exactly. The comparison covers the
            // whole buffer, and with it the byte order of 16-bit samples.
            EXPECT_EQ(back->pixels, image.pixels);
        }
    }
    // 2 × 2 pixels of three bytes need 12 bytes and the buffer holds 11, so writing the last row
    // would read past its end.
    EXPECT_EQ(
        encode_png(PixelImage{.width = 2, .height = 2, .layout = PixelLayout::Rgb, .bit_depth = 8, .pixels = Bytes(11)})
            .error(),
        "picture does not match its size");
}

// The CRC-32 that PNG uses, worked out bit by bit from the low end: it starts from all ones and is
// inverted at the end. Slow, but here it covers only 17 bytes.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// The IHDR chunk (right after the signature) with another size and its checksum mended.
Bytes with_png_size(Bytes png, std::uint32_t width, std::uint32_t height) {
    // PNG stores its numbers high byte first, so i = 0 takes the top eight bits.
    auto put_be32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            png[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    // The signature takes 8 bytes, the chunk's length and type 4 each, so the width starts at 16
    // and the height at 20.
    put_be32(16, width);
    put_be32(20, height);
    // The checksum comes last, as it covers the new size. It runs over the type and the 13 data
    // bytes, 17 from offset 12, leaves out the length, and is stored right after them at 29. With
    // a stale checksum the file would be refused for damage instead of for its size.
    put_be32(29, crc32_of(png.data() + 12, 17));
    return png;
}

TEST(PngImage, RefusesOversizedAndDamagedFiles) {
    // 4 × 4 pixels of four bytes make the 64 bytes given.
    PixelImage small{.width = 4, .height = 4, .layout = PixelLayout::Rgba, .bit_depth = 8, .pixels = Bytes(64, 9)};
    const Bytes png = make_png(small);
    largest_allocation = 0;
    // Both sides stay below libpng's default limit of 1,000,000, so it is the memory limit that
    // answers: the pixels would take over three million million bytes.
    EXPECT_EQ(refusal(decode_png(with_png_size(png, 900000, 900000))), "image needs more memory than the limit");
    // A wider bound than for bitmaps, because libpng and zlib allocate working memory of their
    // own.
    EXPECT_LT(largest_allocation.load(), std::size_t{1} << 20);
    // One row of 2,000,000 pixels is small in memory but longer than libpng's default limit for a
    // side, so the refusal carries libpng's own text.
    EXPECT_EQ(refusal(decode_png(with_png_size(png, 2000000, 1))), "Invalid IHDR data");
    // The closing chunk is 12 bytes long, so cutting 20 also takes the last 8 bytes of the chunk
    // before it.
    EXPECT_EQ(refusal(decode_png(Bytes(png.begin(), png.end() - 20))), "unexpected end of data");
    Bytes damaged = png;
    damaged[40] ^= 0xFF;  // inside the image data, whose checksum no longer holds
    EXPECT_FALSE(decode_png(damaged));
}

// The three colour values differ, so a swap of red and blue on the way through the icon would
// show.
Bytes icon_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
    Bytes out;
    for (std::uint32_t i = 0; i < width * height; ++i) out.insert(out.end(), {10, 20, 30, alpha});
    return out;
}

TEST(IcoImage, ChoosesTheLargestAreaThenTheMostBitsThenTheFirst) {
    struct Case {
        const char* name;
        // 256 does not fit the directory's single byte for a side, so it is written as 0.
        std::vector<std::array<std::uint32_t, 3>> entries;  // width, height, bits
        std::size_t chosen;
    };
    // Area comes before bits: 256 × 256 at 4 bits beats 255 × 255 at 32. The entry of 0 by 1
    // counts as 256 × 1 = 256, the same area as 16 × 16, and with equal bits the earlier one wins.
    // If 0 were taken literally, its area would be nothing and it would lose.
    const Case cases[] = {
        {"larger area", {{16, 16, 32}, {32, 32, 8}, {24, 24, 32}}, 1},
        {"0 counts as 256", {{255, 255, 32}, {0, 0, 4}}, 1},
        {"a wide one by area", {{0, 1, 32}, {16, 16, 32}}, 0},
        {"more bits at the same area", {{32, 32, 8}, {32, 32, 32}, {32, 32, 24}}, 1},
        {"the first of equals", {{32, 32, 32}, {32, 32, 32}}, 0},
    };
    for (const auto& c : cases) {
        std::vector<IconEntry> entries;
        for (const auto& [w, h, bits] : c.entries) {
            // Four zero bytes are no picture, so the choice has to be made from the directory
            // alone.
            entries.push_back({.width = static_cast<std::uint8_t>(w),
                               .height = static_cast<std::uint8_t>(h),
                               .bits = static_cast<std::uint16_t>(bits),
                               .data = Bytes(4, 0)});
        }
        EXPECT_EQ(choose_icon_entry(ico_file(entries)), c.chosen) << c.name;
    }
}

TEST(IcoImage, BitmapsTakeAlphaFromTheirChannelOrTheAndMask) {
    // Listed row by row from the top: index 1 is the pixel at 1,0 and index 8 the one at 2,2.
    const Bytes mask = {0, 1, 0, 0, 0, 0, 0, 0, 1};  // 3 × 3, two corners transparent
    struct Case {
        const char* name;
        Bytes bitmap;
        Pixel transparent_corner;  // at 1,0
        Pixel other;               // at 0,0
    };
    // A 4-bit bitmap of 3 × 3 through a palette: every pixel index 1, rows of 4 bytes, then the mask.
    Bytes four_bit = concat({info_header({.width = 3, .height = 6, .bits = 4, .colours_used = 2}),
                             palette({0, 0x112233}), Bytes{0x11, 0x10, 0, 0, 0x11, 0x10, 0, 0, 0x11, 0x10, 0, 0},
                             Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}});  // bottom row first: x=0; top: x=1
    // With 77 in the channel, the pixel at 1,0 keeps its alpha although the mask marks it
    // transparent. When the channel is zero throughout it counts as absent, and the mask decides:
    // a 1 gives alpha 0 and a 0 gives 255. In the 4-bit bitmap the top mask row is 0x40, whose
    // second bit from the left is x = 1.
    const Case cases[] = {
        {"32 bits with alpha: the channel, whatever the mask",
         icon_bitmap_32(3, 3, icon_pixels(3, 3, 77), mask),
         {10, 20, 30, 77},
         {10, 20, 30, 77}},
        {"32 bits without alpha: the mask",
         icon_bitmap_32(3, 3, icon_pixels(3, 3, 0), mask),
         {10, 20, 30, 0},
         {10, 20, 30, 255}},
        {"4 bits: the mask", four_bit, {0x11, 0x22, 0x33, 0}, {0x11, 0x22, 0x33, 255}},
    };
    for (const auto& c : cases) {
        // The directory says 32 bits for the 4-bit bitmap as well; the bitmap's own header decides
        // how its pixels are read.
        auto image = decode_image(ico_file({{.width = 3, .height = 3, .bits = 32, .data = c.bitmap}}));
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        EXPECT_EQ(image->width, 3u) << c.name;
        // The 4-bit bitmap's header says 6, since an icon's bitmap counts the colour rows and the
        // mask rows together; the picture is half of that.
        EXPECT_EQ(image->height, 3u) << c.name;
        EXPECT_EQ(image->layout, PixelLayout::Rgba) << c.name;
        EXPECT_EQ(pixel(*image, 1, 0), c.transparent_corner) << c.name;
        EXPECT_EQ(pixel(*image, 0, 0), c.other) << c.name;
    }
    // Without the mask rows a bitmap of fewer than 32 bits is opaque.
    Bytes unmasked(four_bit.begin(), four_bit.end() - 12);
    // The 12 bytes cut off are the three mask rows, each one padded to four bytes, while the
    // header still announces the doubled height.
    auto opaque = decode_image(ico_file({{.width = 3, .height = 3, .bits = 4, .data = unmasked}}));
    ASSERT_TRUE(opaque) << opaque.error();
    // The same pixel that the mask made transparent above now has full alpha.
    EXPECT_EQ(pixel(*opaque, 1, 0), (Pixel{0x11, 0x22, 0x33, 255}));
}

TEST(IcoImage, PngEntriesGoToLibpng) {
    PixelImage picture{
        .width = 48, .height = 40, .layout = PixelLayout::Rgba, .bit_depth = 8, .pixels = test_pixels(48, 40, 4)};
    // The PNG entry is chosen by area, 48 × 40 = 1920 against 256, although it comes second. Its
    // size and pixels differ from the bitmap's, so a wrong choice cannot pass.
    auto image = decode_image(ico_file(
        {{.width = 16, .height = 16, .bits = 32, .data = icon_bitmap_32(16, 16, icon_pixels(16, 16, 1), Bytes(256, 0))},
         {.width = 48, .height = 40, .bits = 32, .data = make_png(picture)}}));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 48u);
    EXPECT_EQ(image->height, 40u);
    // The pixels must match byte for byte, as both the PNG and the icon around it are lossless.
    EXPECT_EQ(image->pixels, picture.pixels);
}

TEST(IcoImage, RefusesBrokenDirectoriesAndEntries) {
    const Bytes bitmap = icon_bitmap_32(2, 2, icon_pixels(2, 2, 255), Bytes(4, 0));
    // Three 16-bit fields: zero, the type 1 for an icon, and a count of 0.
    Bytes no_entries = {0, 0, 1, 0, 0, 0};
    Bytes cut_directory = ico_file({{.data = bitmap}, {.data = bitmap}});
    // The header takes 6 bytes and each entry 16. Keeping 30 of them leaves the first entry whole
    // and half of the second, although the count still says two.
    cut_directory.resize(6 + 16 + 8);
    // With one entry the directory ends at 22, so an offset of 30 lies inside the file but leaves
    // too little room for the bitmap's full length. A height of 1 halves to 0 rows. The claim of
    // 30000 × 60000 halves to 30000 × 30000, which at four bytes a pixel is 3,600,000,000 bytes.
    const RefusalCase cases[] = {
        {"no entries", no_entries, "icon has no entries"},
        {"directory cut short", cut_directory, "icon directory lies past the end of the file"},
        {"entry offset past the end", ico_file({{.data = bitmap, .offset = 100000}}),
         "icon image lies past the end of the file"},
        {"entry running past the end", ico_file({{.data = bitmap, .offset = 30}}),
         "icon image lies past the end of the file"},
        {"compressed bitmap",
         ico_file(
             {{.data = concat({info_header({.width = 2, .height = 4, .bits = 8, .compression = 1}), Bytes(1040, 0)})}}),
         "icon bitmaps are not compressed"},
        {"one row doubled is none",
         ico_file({{.data = concat({info_header({.width = 2, .height = 1}), Bytes(16, 0)})}}), "bitmap has no pixels"},
        {"a hostile bitmap size", ico_file({{.data = info_header({.width = 30000, .height = 60000, .bits = 32})}}),
         "image needs more memory than the limit"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(decode_image(c.file)), c.reason) << c.name;
}

TEST(ImageDecoding, OnlyTheFourFormatsByTheirLeadingBytes) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes, at which a plain literal turned into text would stop.
    // Several entries are near misses: seven of the eight signature bytes of PNG, one of the two
    // letters of BMP, the first two bytes of a JPEG, and an icon header with type 2, which is a
    // cursor. The empty text checks that no byte is read before the length is known.
    const std::string others[] = {"\x89PNG\r\n\x1a"s,
                                  "GIF89a\x01\x00\x01\x00"s,
                                  "RIFF\x10\x00\x00\x00WEBPVP8 "s,
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s,
                                  "<!DOCTYPE html><html></html>"s,
                                  "\x00\x00\x02\x00\x01\x00"s,
                                  ""s,
                                  "B"s,
                                  "\xFF\xD8"s};
    // A single message covers the unknown formats and the cut signatures alike, so a decoder's own
    // error would show that a text had been let through.
    for (const auto& text : others)
        EXPECT_EQ(refusal(decode_image(as_bytes(text))), "not a PNG, JPEG, ICO or BMP image") << text;
}

}  // namespace
}  // namespace quorvane::test
