/*
 * Downloads a picture and returns it as base64 text of a PNG. The address is parsed, a client is
 * built for this one call, the body is fetched under a size limit, and the bytes are then either
 * encoded directly or decoded, rewritten as PNG pieces and encoded piece by piece. Each step hands
 * its failure on as an ImageFetchError and ends the chain, and the message is put together only
 * when text() is asked for it.
 */
#include "api/image_fetch.hpp"

#include "api/image_texts.hpp"
#include "common/base64.hpp"
#include "common/text_pattern.hpp"
#include "images/image_decoding.hpp"
#include "images/png_image.hpp"
#include "net/system_roots.hpp"
#include "sync/sync_texts.hpp"

#include <algorithm>

namespace quorvane {

std::string ImageFetchError::text() const {
    // One overload for each alternative of `kind`: an alternative added without one here does not
    // compile.
    struct Text {
        std::string operator()(const InvalidUrl& e) const { return fill_text(image_texts::invalid_url, {e.detail}); }
        std::string operator()(const Network& e) const { return fill_text(sync_texts::network_error, {e.detail}); }
        std::string operator()(const NotFound&) const { return std::string(image_texts::not_found); }
        std::string operator()(const UnsupportedFormat&) const { return std::string(image_texts::unsupported_format); }
        std::string operator()(const TooLarge&) const { return std::string(image_texts::too_large); }
        std::string operator()(const InvalidResponse& e) const {
            return fill_text(image_texts::invalid_response, {e.detail});
        }
    };
    return std::visit(Text{}, kind);
}

std::string image_fetch_error_to_string(const ImageFetchError& error) { return error.text(); }

std::expected<HttpClient, ImageFetchError> build_image_http_client(const ImageFetchSettings& settings) {
    auto roots = settings.roots ? settings.roots : load_system_roots();
    auto tls = build_verified_capture_tls_config(std::make_shared<VerifiedCapture>(VerifiedCapture{std::move(roots)}));
    // A failure in the TLS setup is reported as an invalid response, whereas a failure to build
    // the client below is a network error.
    if (!tls) return std::unexpected(ImageFetchError::invalid_response(tls.error().text()));
    auto client = new_http_client({.tls = std::move(*tls),
                                   .total_limit = settings.limit,
                                   .max_redirects = image_redirect_limit,
                                   .body_limit = image_body_limit});
    if (!client) return std::unexpected(ImageFetchError::network(client.error().full_text()));
    return std::move(*client);
}

boost::asio::awaitable<std::expected<std::string, ImageFetchError>> download_image(const HttpClient& client,
                                                                                   const Url& address) {
    // Used twice: it tells the client which replies are worth reading a body for, and then sorts
    // the reply itself.
    auto is_success = [](std::uint16_t status) { return status >= 200 && status <= 299; };
    // A named request: GCC 12 destroys a braced temporary inside a co_await expression wrongly.
    HttpRequest request{.method = "GET", .url = address.href(), .read_body_for = is_success};
    auto reply = co_await http_send(client, std::move(request));
    if (!reply) co_return std::unexpected(ImageFetchError::network(reply.error().full_text()));
    // Each status outside 200 to 299 ends here, so a 403 or a 500 also reads as "image not found".
    // The size is judged only after this.
    if (!is_success(reply->status)) co_return std::unexpected(ImageFetchError::not_found());
    // A body of exactly 2,097,152 bytes still passes; one byte more is refused.
    if (reply->body_over_limit || reply->body.size() > image_body_limit)
        co_return std::unexpected(ImageFetchError::too_large());
    co_return std::move(reply->body);
}

namespace {

// The decoded picture lives only until its PNG is written.
std::expected<PngPieces, ImageFetchError> convert_to_png(ByteView body) {
    auto image = decode_image(body);
    if (!image) return std::unexpected(ImageFetchError::unsupported_format());
    auto png = encode_png_pieces(*image);
    if (!png) return std::unexpected(ImageFetchError::invalid_response("png encode failed"));
    return std::move(*png);
}

// Base64 of the pieces as one text, each piece dropped once it is encoded: whole groups of three bytes
// encode alike on their own, and the one to two bytes left over go with the next piece.
std::string base64_of_pieces(PngPieces pieces) {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    std::string out;
    // The exact length of padded base64, so `out` need not grow: 10 bytes give (10 + 2) / 3 * 4 =
    // 16 characters.
    out.reserve((total + 2) / 3 * 4);
    Bytes carry;
    while (!pieces.empty()) {
        const Bytes piece = std::move(pieces.front());
        pieces.pop_front();
        ByteView rest(piece);
        // Bytes left from earlier pieces are first made up to a group of three. With pieces of 4
        // and 5 bytes, the first leaves 1 in `carry`, the second gives it 2, and the 3 that remain
        // form a whole group.
        if (!carry.empty()) {
            ByteView completion = rest.first(std::min(3 - carry.size(), rest.size()));
            carry.insert(carry.end(), completion.begin(), completion.end());
            rest = rest.subspan(completion.size());
            // The piece was too short to fill the group and is now wholly in `carry`; an empty
            // piece also ends here.
            if (carry.size() < 3) continue;
            out += encode_base64(carry);
            carry.clear();
        }
        const std::size_t whole = rest.size() / 3 * 3;
        out += encode_base64(rest.first(whole));
        // Copied, because `rest` only points into `piece`, which is destroyed at the end of this
        // pass.
        carry.assign(rest.begin() + static_cast<std::ptrdiff_t>(whole), rest.end());
    }
    // Padding may appear only here, at the very end; encoding a short group earlier would put "="
    // in the middle of the text.
    out += encode_base64(carry);
    return out;
}

}  // namespace

std::expected<std::string, ImageFetchError> image_to_png_base64(ByteView body) {
    // Such a body is not decoded, so damage after the signature goes unnoticed here.
    if (starts_with_png_signature(body)) return encode_base64(body);
    auto png = convert_to_png(body);
    if (!png) return std::unexpected(png.error());
    return base64_of_pieces(std::move(*png));
}

boost::asio::awaitable<std::expected<std::string, ImageFetchError>> fetch_image_png_base64(
    std::string address, ImageFetchSettings settings) {
    auto url = parse_url(address);
    if (!url) co_return std::unexpected(ImageFetchError::invalid_url(url_error_text(url.error())));
    auto client = build_image_http_client(settings);
    if (!client) co_return std::unexpected(client.error());
    // Client, address and body all live in this coroutine's frame, which keeps the references and
    // the view passed on valid until the end.
    auto body = co_await download_image(*client, *url);
    if (!body) co_return std::unexpected(body.error());
    co_return image_to_png_base64(as_bytes(*body));
}

}  // namespace quorvane
