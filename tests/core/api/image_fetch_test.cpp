// The picture fetch against real test nodes on 127.0.0.1 (plain HTTP, and HTTPS under a test CA or a
// certificate no root vouches for): passing through, converting, limits, redirects and every error text.

#include "api/image_fetch.hpp"

#include "common/base64.hpp"
#include "images/png_image.hpp"
#include "support/image_fixtures.hpp"
#include "support/run_awaitable.hpp"
#include "support/test_node.hpp"

#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

// Routes prepared replies on a TestNode, runs the fetch to its end and compares one string: the
// base64 text of a PNG, or the text of the error. Small builders make the picture and redirect
// replies, and the fixture supplies a plain HTTP node, while the tests that need certificates
// start HTTPS nodes of their own. Where the picture is converted, the answer is decoded back to
// pixels, because the encoded bytes are not fixed by the test. The recorded requests show what was
// sent, or that nothing was. The last tests convert bytes directly, without a node.
std::string text_of(const std::expected<std::string, ImageFetchError>& result) {
    return result ? *result : result.error().text();
}

// The eight signature bytes and two more: enough to be taken for a PNG, though no decoder could
// read it.
Bytes ten_png_bytes() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 'a', 'b'}; }

std::string as_string(const Bytes& bytes) { return std::string(as_text(bytes)); }

// The default type says nothing about a picture, so the tests that use it also show that the bytes
// decide the format, not the Content-Type.
NodeReply picture(const Bytes& bytes, std::string type = "application/octet-stream") {
    return NodeReply::text(200, as_string(bytes), std::move(type));
}

// The location goes out as given, which lets tests send relative, malformed or refused addresses.
NodeReply redirect(unsigned status, std::string location) {
    NodeReply reply = NodeReply::empty(status);
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

// Each test gets a new fixture and so a new node, with no routes or recorded requests left from
// another.
class ImageFetchTest : public ::testing::Test {
protected:
    TestNode node{make_self_signed(), TestNode::Transport::Http};

    std::string fetch(const std::string& address, ImageFetchSettings settings = {}) {
        return text_of(run_awaitable(fetch_image_png_base64(address, std::move(settings))));
    }
    std::string fetch_path(const std::string& path) { return fetch(node.url() + path); }

    // The PNG behind a fetch's answer, decoded.
    PixelImage fetched_png(const std::string& path) {
        auto answer = run_awaitable(fetch_image_png_base64(node.url() + path));
        EXPECT_TRUE(answer) << text_of(answer);
        // ASSERT macros need a function returning void, so a failure is recorded with EXPECT and
        // an empty image goes back to the caller.
        if (!answer) return {};
        auto png = decode_base64(*answer);
        EXPECT_TRUE(png && starts_with_png_signature(*png));
        // The empty default keeps a failed base64 decode from being dereferenced; decode_png then
        // gets no bytes.
        auto image = decode_png(png.value_or(Bytes{}));
        EXPECT_TRUE(image) << (image ? "" : image.error());
        return image.value_or(PixelImage{});
    }
};

TEST_F(ImageFetchTest, PngPassesThroughByteForByte) {
    node.route("GET", "/ten.png", picture(ten_png_bytes(), "image/png"));
    std::string answer = fetch_path("/ten.png");
    // 10 bytes are three groups of 3 and one byte over: 4 groups of 4 characters make 16, and the
    // last group ends in two padding signs.
    EXPECT_EQ(answer.size(), 16u);
    EXPECT_TRUE(answer.ends_with("=="));
    EXPECT_EQ(decode_base64(answer), ten_png_bytes());

    // Nothing past the signature is looked at, so damage there travels unchanged.
    Bytes damaged = ten_png_bytes();
    // 3010 bytes in all. Decoding and encoding again would fail or change them, so equality proves
    // the body was passed on as received.
    damaged.insert(damaged.end(), 3000, 0xEE);
    node.route("GET", "/damaged.png", picture(damaged));
    EXPECT_EQ(fetch_path("/damaged.png"), encode_base64(damaged));

    auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    // The picture may lie on any host, so no session token goes with the request.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST_F(ImageFetchTest, OtherFormatsAndEmptyRepliesAreUnsupported) {
    using namespace std::string_literals;
    // The s suffix keeps a literal's full length; without it the text would end at the first zero
    // byte. Several types claim a picture, and the first even PNG, yet the bytes lead to the
    // refusal.
    const std::pair<const char*, NodeReply> cases[] = {
        {"seven signature bytes", NodeReply::text(200, "\x89PNG\r\n\x1a"s, "image/png")},
        {"GIF", NodeReply::text(200, "GIF89a\x01\x00\x01\x00\x80\x00\x00"s, "image/gif")},
        {"WebP", NodeReply::text(200, "RIFF\x1a\x00\x00\x00WEBPVP8 \x0e\x00\x00\x00"s, "image/webp")},
        {"SVG",
         NodeReply::text(200, R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)", "image/svg+xml")},
        {"HTML", NodeReply::text(200, "<!DOCTYPE html><html><body>hello</body></html>")},
        {"204", NodeReply::empty(204)},
        {"a cursor, not an icon", NodeReply::text(200, "\x00\x00\x02\x00\x01\x00"s, "image/x-icon")},
    };
    for (const auto& [name, reply] : cases) {
        // Each turn replaces the reply behind the same path.
        node.route("GET", "/x", reply);
        EXPECT_EQ(fetch_path("/x"), "unsupported image format (PNG, JPEG, ICO)") << name;
    }
}

TEST_F(ImageFetchTest, JpegBmpAndIcoBecomePngOfTheSameSize) {
    node.route("GET", "/photo.jpg", picture(make_jpeg({.width = 40, .height = 30}), "image/jpeg"));
    // JPEG is lossy, so size and layout are compared but not the pixels.
    PixelImage jpeg = fetched_png("/photo.jpg");
    EXPECT_EQ(jpeg.width, 40u);
    EXPECT_EQ(jpeg.height, 30u);
    EXPECT_EQ(jpeg.layout, PixelLayout::Rgb);

    // Two rows of three BGR pixels. A row has 9 bytes and is padded with zeros to 12, the next
    // multiple of four, which gives 24 bytes.
    const Bytes rows = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 1, 2, 3, 0, 0, 0};
    node.route("GET", "/picture.bmp", picture(bmp_file(info_header({.width = 3, .height = 2}), rows)));
    PixelImage bmp = fetched_png("/picture.bmp");
    EXPECT_EQ(bmp.width, 3u);
    EXPECT_EQ(bmp.height, 2u);
    // A positive height stores the bottom row first, so the second stored row comes out on top.
    // Its last pixel 1, 2, 3 is BGR and becomes 3, 2, 1; the padding is gone.
    EXPECT_EQ(bmp.pixels, (Bytes{255, 255, 255, 0, 0, 0, 3, 2, 1, 255, 0, 0, 0, 255, 0, 0, 0, 255}));

    Bytes rgba;
    // The alpha runs through 0 to 255, one value for each of the 256 pixels, so a lost alpha
    // channel or swapped rows would show in the comparison.
    for (int i = 0; i < 16 * 16; ++i) rgba.insert(rgba.end(), {1, 2, 3, static_cast<std::uint8_t>(i)});
    node.route("GET", "/bitmap.ico", picture(ico_file({{.data = icon_bitmap_32(16, 16, rgba, Bytes(256, 0))}})));
    PixelImage icon = fetched_png("/bitmap.ico");
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.layout, PixelLayout::Rgba);
    EXPECT_EQ(icon.pixels, rgba);

    PixelImage inner{
        .width = 64, .height = 48, .layout = PixelLayout::Rgba, .bit_depth = 8, .pixels = test_pixels(64, 48, 4)};
    // Two entries of different size and encoding: the checks below expect the 64 by 48 one, stored
    // as a PNG, and not the first.
    node.route("GET", "/png-entry.ico",
               picture(ico_file({{.width = 16, .height = 16, .data = icon_bitmap_32(16, 16, rgba, Bytes(256, 0))},
                                 {.width = 64, .height = 48, .data = make_png(inner)}})));
    PixelImage entry = fetched_png("/png-entry.ico");
    EXPECT_EQ(entry.width, 64u);
    EXPECT_EQ(entry.height, 48u);
    EXPECT_EQ(entry.pixels, inner.pixels);
}

TEST_F(ImageFetchTest, BodiesUpTo2MiBAreTakenOneByteMoreIsTooLarge) {
    // Extends the ten bytes with filler to the wanted size. The signature stays in front, so the
    // body counts as a PNG and, when accepted, comes back unchanged.
    auto png_of = [](std::size_t size) {
        Bytes body = ten_png_bytes();
        body.resize(size, 0x42);
        return as_string(body);
    };
    const std::string exact = png_of(image_body_limit), over = png_of(image_body_limit + 1);
    // Encoded once, as all three framings must give the same answer.
    const std::string exact_answer = encode_base64(as_bytes(exact));
    struct Case {
        const char* name;
        NodeReply reply;
        std::string expected;
    };
    // With a length the excess is known from the header. Chunked bodies and those that end with
    // the connection announce none, so there the limit has to be kept by counting what arrives.
    const Case cases[] = {
        {"length, exactly the limit", NodeReply::text(200, exact, "image/png"), exact_answer},
        {"length, one byte more", NodeReply::text(200, over, "image/png"), "image is too large (limit 2 MB)"},
        {"chunked, exactly the limit", NodeReply::text(200, exact, "image/png").framed(NodeReply::Framing::Chunked),
         exact_answer},
        {"chunked, one byte more", NodeReply::text(200, over, "image/png").framed(NodeReply::Framing::Chunked),
         "image is too large (limit 2 MB)"},
        {"until close, exactly the limit",
         NodeReply::text(200, exact, "image/png").framed(NodeReply::Framing::UntilClose), exact_answer},
        {"until close, one byte more", NodeReply::text(200, over, "image/png").framed(NodeReply::Framing::UntilClose),
         "image is too large (limit 2 MB)"},
    };
    for (const auto& c : cases) {
        node.route("GET", "/big", c.reply);
        EXPECT_EQ(fetch_path("/big"), c.expected) << c.name;
    }
}

TEST_F(ImageFetchTest, ALongerAnnouncedBodyIsRefusedUnread) {
    // The node announces a gigabyte, sends ten bytes and keeps the connection open: a client that read
    // on would wait for the rest until its time ran out.
    node.keep_connections_open();
    NodeReply huge = picture(ten_png_bytes(), "image/png");
    // 1073741824 is 2 to the power of 30, far over the limit, while the body itself has ten bytes.
    huge.headers.emplace_back("Content-Length", "1073741824");
    node.route("GET", "/huge.png", huge);
    // With five minutes allowed, a client that waited for the body would end in a timeout text
    // much later, not in this one.
    EXPECT_EQ(fetch(node.url() + "/huge.png", {.limit = std::chrono::minutes(5)}), "image is too large (limit 2 MB)");
}

TEST_F(ImageFetchTest, StatusesOutside2xxAreNotFound) {
    // The 403 carries a valid picture, so the status is judged before the body. A redirect status
    // without a Location counts as not found too, not as a failed redirect.
    const std::pair<const char*, NodeReply> cases[] = {
        {"404", NodeReply::text(404, "<html>missing</html>")},
        {"500", NodeReply::json(500, R"({"error":"boom"})")},
        {"403 with a picture", NodeReply::text(403, as_string(ten_png_bytes()), "image/png")},
        {"redirect without a Location", NodeReply::empty(302)},
        {"304", NodeReply::empty(304)},
    };
    for (const auto& [name, reply] : cases) {
        node.route("GET", "/x", reply);
        EXPECT_EQ(fetch_path("/x"), "image not found") << name;
    }
}

TEST_F(ImageFetchTest, RedirectsAreFollowedUpToTen) {
    // Resolved against /old/logo, the two dots leave /old/, which gives /img/logo.png?v=2. The
    // query stays in the target although the route is registered without it.
    node.route("GET", "/old/logo", redirect(301, "../img/logo.png?v=2"));
    node.route("GET", "/img/logo.png", picture(ten_png_bytes()));
    EXPECT_EQ(fetch_path("/old/logo"), encode_base64(ten_png_bytes()));
    EXPECT_EQ(node.requests().back().target, "/img/logo.png?v=2");

    // A chain of `hops` redirects in front of the picture, through every redirect status.
    const unsigned statuses[] = {301, 302, 303, 307, 308};
    // Steps 0 to hops - 1 each redirect to the next number, and the step numbered hops holds the
    // picture. With ten hops each of the five statuses is used twice.
    auto chain = [&](const std::string& name, int hops) {
        for (int i = 0; i < hops; ++i) {
            node.route("GET", "/" + name + "/" + std::to_string(i),
                       redirect(statuses[i % 5], node.url() + "/" + name + "/" + std::to_string(i + 1)));
        }
        node.route("GET", "/" + name + "/" + std::to_string(hops), picture(ten_png_bytes()));
    };
    chain("ten", 10);
    EXPECT_EQ(fetch_path("/ten/0"), encode_base64(ten_png_bytes()));
    chain("eleven", 11);
    // The eleventh redirect comes from /eleven/10. The error names that address, the last one
    // requested, not the one it pointed to.
    EXPECT_EQ(fetch_path("/eleven/0"),
              "network error: error sending request (" + node.url() + "/eleven/10): too many redirects");
    // The limit stops the fetch before the next request, not after its answer.
    EXPECT_EQ(node.count("GET", "/eleven/11"), 0u);
}

TEST_F(ImageFetchTest, RedirectsGoToHttpAndHttpsOnly) {
    TestCa ca;
    TestNode secure{ca.issue({.common_name = "127.0.0.1"})};
    secure.route("GET", "/logo.png", picture(ten_png_bytes()));
    node.route("GET", "/to-https", redirect(302, secure.url() + "/logo.png"));
    // The fetch starts on plain HTTP; the roots given for it must still apply when the redirect
    // leads to HTTPS.
    EXPECT_EQ(fetch(node.url() + "/to-https", {.roots = ca.roots()}), encode_base64(ten_png_bytes()));

    // The first three parse as addresses but have another scheme; the last two do not parse. The
    // two groups give different messages.
    const std::pair<std::string, std::string> refused[] = {
        {"ftp://127.0.0.1/logo.png", "redirect refused: URL scheme is not allowed"},
        {"file:///etc/hostname", "redirect refused: URL scheme is not allowed"},
        {"data:image/png;base64,iVBORw0KGgo=", "redirect refused: URL scheme is not allowed"},
        {"http://exa mple/", "invalid redirect location: invalid domain character"},
        {"http://[::1", "invalid redirect location: invalid IPv6 address"},
    };
    for (const auto& [location, cause] : refused) {
        node.route("GET", "/away", redirect(302, location));
        // The address in the message is the one that sent the redirect; the refused location
        // appears only in the failure output.
        EXPECT_EQ(fetch_path("/away"), "network error: error sending request (" + node.url() + "/away): " + cause)
            << location;
    }
}

TEST_F(ImageFetchTest, TheTimeLimitCoversEveryRedirect) {
    // Each answer comes well within the limit; together they do not.
    node.route("GET", "/slow/0", redirect(302, "/slow/1").after(std::chrono::milliseconds(700)));
    // Three answers of 700 ms add up to 2100 ms against a limit of 1500. A limit counted anew for
    // each request would let the fetch succeed.
    node.route("GET", "/slow/1", redirect(302, "/slow/2").after(std::chrono::milliseconds(700)));
    node.route("GET", "/slow/2", picture(ten_png_bytes()).after(std::chrono::milliseconds(700)));
    std::string answer = fetch(node.url() + "/slow/0", {.limit = std::chrono::milliseconds(1500)});
    // The step is left open: normally the time runs out at /slow/2, after 1400 ms, but on a busy
    // machine it may be an earlier one.
    EXPECT_TRUE(answer.starts_with("network error: error sending request (" + node.url() + "/slow/")) << answer;
    EXPECT_TRUE(answer.ends_with("): operation timed out")) << answer;
}

TEST_F(ImageFetchTest, AddressesThatCannotBeFetched) {
    EXPECT_EQ(fetch("example"), "invalid url: relative URL without a base");
    EXPECT_EQ(fetch("http://exa mple/"), "invalid url: invalid domain character");
    // The same scheme rule as for redirects, but on the first address it is reported as a request
    // that cannot be built.
    EXPECT_EQ(fetch("ftp://127.0.0.1:" + std::to_string(node.port()) + "/logo.png"),
              "network error: cannot build request (ftp://127.0.0.1:" + std::to_string(node.port()) +
                  "/logo.png): URL scheme is not allowed");
    EXPECT_EQ(fetch("file:///etc/hostname"),
              "network error: cannot build request (file:///etc/hostname): URL scheme is not allowed");
    // The ftp address carries this node's port, so a fetch that ignored the scheme could leave a
    // request here.
    EXPECT_TRUE(node.requests().empty());
}

TEST(ImageFetchTls, CertificatesAreCheckedAgainstTheTrustedRoots) {
    TestCa ca;
    struct Case {
        const char* name;
        TestCertificate certificate;
        bool trusted;
    };
    const Case cases[] = {
        {"issued by a trusted root", ca.issue({.common_name = "127.0.0.1"}), true},
        {"self-signed", make_self_signed(), false},
        {"for another host", ca.issue({.common_name = "other.example", .alt_names = {{"DNS:other.example"}}}), false},
        {"expired", ca.issue({.not_before = at(2020, 1, 1), .not_after = at(2021, 1, 1)}), false},
    };
    for (const auto& c : cases) {
        TestNode node{c.certificate};
        node.route("GET", "/logo.png", picture(ten_png_bytes()));
        std::string answer =
            text_of(run_awaitable(fetch_image_png_base64(node.url() + "/logo.png", {.roots = ca.roots()})));
        if (c.trusted) {
            EXPECT_EQ(answer, encode_base64(ten_png_bytes())) << c.name;
        } else {
            // The text after this prefix gives the detailed reason and is not compared, just
            // printed when the check fails.
            EXPECT_TRUE(answer.starts_with("network error: error sending request (" + node.url() +
                                           "/logo.png): tls handshake failed: "))
                << c.name << ": " << answer;
            // The handshake comes before any HTTP, so a refused certificate means the node has not
            // even seen the path.
            EXPECT_EQ(node.count("GET", "/logo.png"), 0u) << c.name;
        }
    }
    // Without roots of its own the fetch trusts the system's, which know nothing of the test CA.
    TestNode node{ca.issue({.common_name = "127.0.0.1"})};
    // Same CA and a matching name as in the trusted case; what differs is that no roots are
    // passed.
    std::string answer = text_of(run_awaitable(fetch_image_png_base64(node.url() + "/logo.png")));
    EXPECT_TRUE(answer.starts_with("network error: error sending request (")) << answer;
}

TEST(ImageToPngBase64, APngOfSeveralMebibytesIsOneBase64Text) {
    // Noise compresses badly, so the PNG spans several of the encoder's pieces, which end mid-group.
    const std::uint32_t side = 1200;
    // 1200 pixels of 3 bytes make rows of 3600, already a multiple of four, so the pixels serve as
    // BMP rows without padding.
    Bytes rows = test_pixels(side, side, 3, true);
    // The negative height marks rows stored from the top down, so the order of test_pixels is kept
    // and just the colour order differs.
    const Bytes bmp = bmp_file(
        info_header({.width = static_cast<std::int32_t>(side), .height = -static_cast<std::int32_t>(side)}), rows);
    auto answer = image_to_png_base64(bmp);
    ASSERT_TRUE(answer) << answer.error().text();
    // Pieces encoded separately would leave padding or broken groups inside the text; it has to
    // decode as one whole.
    auto png = decode_base64(*answer);
    ASSERT_TRUE(png);
    // Guards the test itself: if the picture compressed to less than 3 MiB, it would no longer
    // span the pieces it is meant to.
    EXPECT_GT(png->size(), std::size_t{3} << 20);
    auto image = decode_png(*png);
    ASSERT_TRUE(image) << image.error();
    Bytes bgr_to_rgb = rows;
    // BMP holds blue first and the decoded PNG red first, so the first and third byte of each
    // pixel change places.
    for (std::size_t i = 0; i + 2 < bgr_to_rgb.size(); i += 3) std::swap(bgr_to_rgb[i], bgr_to_rgb[i + 2]);
    EXPECT_EQ(image->pixels, bgr_to_rgb);
}

TEST(ImageToPngBase64, ConvertsBytesWithoutANetwork) {
    EXPECT_EQ(image_to_png_base64(ten_png_bytes()), encode_base64(ten_png_bytes()));
    EXPECT_EQ(image_to_png_base64({}).error().text(), "unsupported image format (PNG, JPEG, ICO)");
    // The header claims 65535 times 65535, or 4294836225, pixels with 64 bytes behind it. Such a
    // size must end in the ordinary refusal.
    EXPECT_EQ(
        image_to_png_base64(bmp_file(info_header({.width = 65535, .height = 65535}), Bytes(64, 0))).error().text(),
        "unsupported image format (PNG, JPEG, ICO)");
    EXPECT_EQ(ImageFetchError::invalid_response("png encode failed").text(), "invalid response: png encode failed");
    EXPECT_EQ(image_fetch_error_to_string(ImageFetchError::not_found()), "image not found");
}

}  // namespace
}  // namespace quorvane::test
