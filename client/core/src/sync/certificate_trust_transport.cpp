/*
 * A verifier and the client made from it share one certificate slot: the TLS exchange fills the
 * slot during the handshake, and the capture reads it once the exchange has succeeded. The reply
 * itself matters only as a sign that an HTTP server answered. Since the slot belongs to the
 * client, the client has to be kept until the slot has been read.
 */
#include "sync/certificate_trust_transport.hpp"

#include "net/openssl_handles.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>
#include <iostream>

namespace quorvane {
namespace {

std::string request_target(const Url& url) { return url.pathname() + (url.query ? "?" + *url.query : ""); }

std::string host_header(const Url& url) {
    std::string header = *url.host;
    // The port is written only when the URL carries one, so 8443 is appended while an absent port
    // leaves the bare host.
    if (url.port) {
        header += ':';
        header += std::to_string(*url.port);
    }
    return header;
}

// The shortest accepted head is 12 characters, as in "HTTP/1.1 200": the space at index 8 and the
// digits at 9 to 11. The size test comes first so that those indexes exist. Any three-digit status
// passes, 404 included.
bool is_http_status_line(std::string_view head) {
    return head.size() >= 12 && head.starts_with("HTTP/1.") && head[8] == ' ' && std::isdigit(head[9]) &&
           std::isdigit(head[10]) && std::isdigit(head[11]);
}

}  // namespace

std::expected<CaptureClient, TrustError> new_verified_capture(std::shared_ptr<const RootStore> roots,
                                                              std::chrono::milliseconds request_limit) {
    if (!roots || roots->certificates.empty()) {
        return std::unexpected(TrustError::verification("no trusted root certificates"));
    }
    auto verifier = std::make_shared<VerifiedCapture>(VerifiedCapture{std::move(roots)});
    // The configuration is built around the verifier whose slot is returned below; a second
    // verifier would leave the client reading a slot that no handshake fills.
    auto config = build_verified_capture_tls_config(verifier);
    if (!config) return std::unexpected(TrustError::verification(config.error().text()));
    return CaptureClient{std::move(*config), verifier->certificate, request_limit};
}

std::expected<CaptureClient, TrustError> capture_client() { return new_verified_capture(load_system_roots()); }

boost::asio::awaitable<std::expected<Bytes, TrustError>> capture_presented_certificate(Url url, CaptureClient client) {
    std::string request = "GET " + request_target(url) + " HTTP/1.1\r\nHost: " + host_header(url) +
                          "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    std::uint16_t port = url.port.value_or(default_port(url.scheme).value_or(443));
    auto head =
        co_await tls_exchange(client.config, url.host.value_or(""), port, std::move(request), {client.request_limit});
    // A failed exchange and a reply that is not HTTP/1.x end in the same error, and the slot is
    // then not read even if the handshake had filled it.
    std::string failure;
    if (!head) failure = head.error().text();
    else if (!is_http_status_line(*head)) failure = "invalid HTTP reply";
    if (!failure.empty()) {
        co_return std::unexpected(
            TrustError::verification("error sending request for url (" + url.href() + "): " + failure));
    }
    auto guard = client.certificate->lock();
    if (!guard) co_return std::unexpected(TrustError::verification("certificate capture lock poisoned"));
    // The guard wraps an optional: an empty one means that the exchange succeeded without a
    // certificate being recorded.
    if (!**guard) co_return std::unexpected(TrustError::tls(TlsError::no_certificate()));
    co_return ***guard;
}

}  // namespace quorvane
