#pragma once
// The transport of certificate inspection: the system's trusted roots, and a client that requests one
// URL over a connection whose certificate passed the standard chain verification, recording that
// certificate.

#include "common/bytes.hpp"
#include "sync/certificate_trust.hpp"
#include "sync/tls.hpp"
#include "sync/url.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

struct RootBundle {
    RootStore roots;
    std::vector<std::string> notes;  // "System trust store: …" lines, without the line break
};

// Every certificate of a PEM bundle that OpenSSL can read; a failure to read the file, a broken
// block and a count of unusable certificates become notes.
RootBundle read_root_bundle(const std::string& path);

// OpenSSL's default CA bundle (here the ca-certificates files), read once per process; its notes go
// to standard error, one line each. Never fails: an empty store is a valid result.
std::shared_ptr<const RootStore> load_system_roots();

struct CaptureClient {
    TlsConfig config;
    CaptureSlot<Bytes> certificate;
    std::chrono::milliseconds request_limit{15000};
};

// A client verifying against `roots`, limited to `request_limit` per request (connection, handshake
// and reply header together), following no redirects. No roots: "server certificate verification
// failed: no trusted root certificates".
std::expected<CaptureClient, TrustError> new_verified_capture(std::shared_ptr<const RootStore> roots,
                                                              std::chrono::milliseconds request_limit =
                                                                  std::chrono::seconds(15));
std::expected<CaptureClient, TrustError> capture_client();

// One GET of `url`; whatever the reply's status, the DER of the certificate the chain verification
// accepted. The reply's body is not read.
boost::asio::awaitable<std::expected<Bytes, TrustError>> capture_presented_certificate(Url url,
                                                                                      CaptureClient client);

}  // namespace quorvane
