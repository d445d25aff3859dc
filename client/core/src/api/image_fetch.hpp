#pragma once
// Fetches a picture from any web address for the page and hands it back as the base64 text of a PNG
// image: one GET with a client of its own (the system's trusted roots, no token, no pin, redirects
// followed, 10 s for everything, at most 2,097,152 bytes of body); a PNG passes through byte for byte,
// a JPEG, ICO or BMP picture is converted.
//
//   auto png = co_await fetch_image_png_base64("https://example.com/favicon.ico");
//   png ? *png : png.error().text()      // "iVBORw0KGgo…" or "image not found"

#include "common/bytes.hpp"
#include "net/http_client.hpp"
#include "net/tls.hpp"
#include "net/url.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <variant>

namespace quorvane {

struct ImageFetchError {
    struct InvalidUrl {
        std::string detail;
    };
    struct Network {
        std::string detail;
    };
    struct NotFound {};
    struct UnsupportedFormat {};
    struct TooLarge {};
    struct InvalidResponse {
        std::string detail;
    };
    std::variant<InvalidUrl, Network, NotFound, UnsupportedFormat, TooLarge, InvalidResponse> kind;

    static ImageFetchError invalid_url(std::string detail) { return {InvalidUrl{std::move(detail)}}; }
    static ImageFetchError network(std::string detail) { return {Network{std::move(detail)}}; }
    static ImageFetchError not_found() { return {NotFound{}}; }
    static ImageFetchError unsupported_format() { return {UnsupportedFormat{}}; }
    static ImageFetchError too_large() { return {TooLarge{}}; }
    static ImageFetchError invalid_response(std::string detail) { return {InvalidResponse{std::move(detail)}}; }

    // "invalid url: …", "network error: …", "image not found", "unsupported image format (PNG, JPEG, ICO)",
    // "image is too large (limit 2 MB)", "invalid response: …".
    std::string text() const;
};

std::string image_fetch_error_to_string(const ImageFetchError& error);

inline constexpr std::size_t image_body_limit = 2'097'152;
inline constexpr int image_redirect_limit = 10;

struct ImageFetchSettings {
    // Connecting, every redirect, the header and the whole body.
    std::chrono::milliseconds limit = std::chrono::seconds(10);
    // The roots a server's certificate must chain to; the system's trusted roots when absent.
    std::shared_ptr<const RootStore> roots;
};

std::expected<HttpClient, ImageFetchError> build_image_http_client(const ImageFetchSettings& settings = {});

// The body of a 2xx reply to GET `address`.
boost::asio::awaitable<std::expected<std::string, ImageFetchError>> download_image(const HttpClient& client,
                                                                                   const Url& address);

// A PNG (eight signature bytes and anything after them) as it is; a JPEG, ICO or BMP picture as a PNG
// image of the same size and pixel layout; base64 with the standard alphabet and padding.
std::expected<std::string, ImageFetchError> image_to_png_base64(ByteView body);

boost::asio::awaitable<std::expected<std::string, ImageFetchError>> fetch_image_png_base64(
    std::string address, ImageFetchSettings settings = {});

}  // namespace quorvane
