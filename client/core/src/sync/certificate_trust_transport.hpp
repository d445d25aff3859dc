#pragma once
// The transport of certificate inspection: a client that requests one
// URL over a connection whose certificate passed the standard chain verification, recording that
// certificate.

#include "common/bytes.hpp"
#include "net/system_roots.hpp"
#include "net/tls.hpp"
#include "net/url.hpp"
#include "sync/certificate_trust.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

struct CaptureClient {
    TlsConfig config;
    CaptureSlot<Bytes> certificate;
    std::chrono::milliseconds request_limit{15000};
};

// A client verifying against `roots`, limited to `request_limit` per request (connection, handshake
// and reply header together), following no redirects. No roots: "server certificate verification
// failed: no trusted root certificates".
std::expected<CaptureClient, TrustError> new_verified_capture(
    std::shared_ptr<const RootStore> roots, std::chrono::milliseconds request_limit = std::chrono::seconds(15));
std::expected<CaptureClient, TrustError> capture_client();

// One GET of `url`; whatever the reply's status, the DER of the certificate the chain verification
// accepted. The reply's body is not read.
boost::asio::awaitable<std::expected<Bytes, TrustError>> capture_presented_certificate(Url url, CaptureClient client);

}  // namespace quorvane
