// The page's picture fetch from an HTTPS test node under a test CA.

#include <gtest/gtest.h>

#include "commands/image_cmds.hpp"
#include "common/base64.hpp"
#include "images/image_decoding.hpp"
#include "support/image_fixtures.hpp"
#include "support/test_node.hpp"

namespace quorvane {
namespace {

using namespace test;

// Copies the bytes into the reply's text body with status 200, so binary pictures travel through
// the same reply type as the HTML page below.
NodeReply body_reply(const Bytes& bytes, std::string type) {
    return NodeReply::text(200, std::string(as_text(bytes)), std::move(type));
}

TEST(FetchImage, AnswersPngBase64OrTheFetchsText) {
    TestCa ca;
    TestNode node{ca.issue({.common_name = "127.0.0.1"})};
    PixelImage rgb{.width = 3, .height = 2, .layout = PixelLayout::Rgb, .pixels = test_pixels(3, 2, 3)};
    Bytes png = make_png(rgb);
    // A 16 by 16 icon at 32 bits takes 16 * 16 * 4 = 1024 colour bytes; the separate mask is left
    // at zero.
    Bytes rgba(16 * 16 * 4, 0x80), mask(16 * 16, 0);
    node.route("GET", "/logo.png", body_reply(png, "image/png"));
    node.route("GET", "/photo.jpg", body_reply(make_jpeg({.width = 40, .height = 30}), "image/jpeg"));
    node.route(
        "GET", "/favicon.ico",
        body_reply(ico_file({{.width = 16, .height = 16, .bits = 32, .data = icon_bitmap_32(16, 16, rgba, mask)}}),
                   "image/x-icon"));
    // 2'097'153 is 2 * 1024 * 1024 + 1, one byte past the 2 MB limit. The body is no real PNG, yet
    // the expected text is the one about size, so the limit has to be applied before the format is
    // judged.
    node.route("GET", "/big.png", body_reply(Bytes(2'097'153, 0x89), "image/png"));
    node.route("GET", "/page.html", NodeReply::text(200, "<!doctype html><title>x</title>"));
    ImageFetchSettings settings{.roots = ca.roots()};
    auto fetch = [&](const std::string& path) { return fetch_image(node.url() + path, settings); };

    // A PNG comes back byte for byte; the others as PNG pictures of their own size.
    EXPECT_EQ(fetch("/logo.png"), CommandResult(json::JsonValue(encode_base64(png))));
    // The sizes differ per picture, so an answer holding the wrong picture fails as well.
    const std::tuple<const char*, std::uint32_t, std::uint32_t> converted[] = {{"/photo.jpg", 40, 30},
                                                                               {"/favicon.ico", 16, 16}};
    for (const auto& [path, width, height] : converted) {
        auto answer = fetch(path);
        ASSERT_TRUE(answer && answer->is_string()) << path << ": " << (answer ? answer->dump() : answer.error());
        auto bytes = decode_base64(answer->get<std::string>());
        ASSERT_TRUE(bytes.has_value()) << path;
        // The first eight bytes of a PNG are its fixed signature. Comparing them with the
        // fixture's own shows that JPEG and ICO were really converted, not passed through.
        EXPECT_EQ(Bytes(bytes->begin(), bytes->begin() + 8), Bytes(png.begin(), png.begin() + 8)) << path;
        auto decoded = decode_image(*bytes);
        ASSERT_TRUE(decoded.has_value()) << path;
        EXPECT_EQ(decoded->width, width) << path;
        EXPECT_EQ(decoded->height, height) << path;
    }
    // The HTML page arrives with status 200, so a successful reply is not enough to be taken for a
    // picture. The missing path has no route on the node.
    const std::pair<const char*, const char*> refused[] = {
        {"/big.png", "image is too large (limit 2 MB)"},
        {"/page.html", "unsupported image format (PNG, JPEG, ICO)"},
        {"/missing.png", "image not found"},
    };
    for (const auto& [path, text] : refused)
        EXPECT_EQ(fetch(path), CommandResult(std::unexpected(std::string(text)))) << path;
}

}  // namespace
}  // namespace quorvane
