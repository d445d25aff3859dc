#pragma once
// TLS connections to a node or a resource that only look at the presented certificate: the pin check,
// trust-on-first-use fingerprint capture, the three server-certificate verifiers and the client
// configurations built around them. No application data is exchanged by tls_connect.

#include "common/bytes.hpp"
#include "common/poisonable_mutex.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

struct TlsError {
    struct InvalidUrl {
        std::string detail;
    };
    struct Connect {
        std::string detail;
    };
    struct Handshake {
        std::string detail;
    };
    struct NoCertificate {};
    struct ParseCertificate {
        std::string detail;
    };
    struct FingerprintMismatch {};
    std::variant<InvalidUrl, Connect, Handshake, NoCertificate, ParseCertificate, FingerprintMismatch> kind;

    static TlsError invalid_url(std::string detail) { return {InvalidUrl{std::move(detail)}}; }
    static TlsError connect(std::string detail) { return {Connect{std::move(detail)}}; }
    static TlsError handshake(std::string detail) { return {Handshake{std::move(detail)}}; }
    static TlsError no_certificate() { return {NoCertificate{}}; }
    static TlsError parse_certificate(std::string detail) { return {ParseCertificate{std::move(detail)}}; }
    static TlsError fingerprint_mismatch() { return {FingerprintMismatch{}}; }

    std::string text() const;
};

// "invalid server url: …", "cannot connect: …", "tls handshake failed: …", "server certificate not
// received", "cannot parse certificate: …", "server fingerprint does not match the saved one".
std::string tls_error_text(const TlsError& error);

// A lock-guarded value that a verifier fills during a handshake and its caller reads afterwards.
template <class T>
using CaptureSlot = std::shared_ptr<PoisonableMutex<std::optional<T>>>;

template <class T>
CaptureSlot<T> new_capture_slot() {
    return std::make_shared<PoisonableMutex<std::optional<T>>>();
}

// A copy of what a verifier recorded: "tls handshake failed: lock poisoned" when a holder of the slot
// failed, "server certificate not received" when nothing was recorded.
template <class T>
std::expected<T, TlsError> take_captured(const CaptureSlot<T>& slot) {
    auto guard = slot->lock();
    if (!guard) return std::unexpected(TlsError::handshake("lock poisoned"));
    if (!**guard) return std::unexpected(TlsError::no_certificate());
    return ***guard;
}

// Accepts the certificate whose fingerprint equals `expected` (any certificate when absent) and
// records the fingerprint; chain, names and dates are not looked at.
struct FingerprintVerifier {
    std::optional<std::string> expected;
    CaptureSlot<std::string> captured = new_capture_slot<std::string>();
};

// Accepts whatever certificate is presented and records its DER.
struct CertificateVerifier {
    CaptureSlot<Bytes> captured = new_capture_slot<Bytes>();
};

// Trusted root certificates, as DER.
struct RootStore {
    std::vector<Bytes> certificates;
};

// The standard chain verification (trusted root, server name, validity dates) over `roots`; the
// certificate it accepted is recorded in `certificate`.
struct VerifiedCapture {
    std::shared_ptr<const RootStore> roots;
    CaptureSlot<Bytes> certificate = new_capture_slot<Bytes>();
};

// The certificate checks themselves, on the end-entity certificate's DER: a refusal is its text.
std::expected<void, std::string> verify_fingerprint(const FingerprintVerifier& verifier, ByteView der);
std::expected<void, std::string> record_certificate(const CertificateVerifier& verifier, ByteView der);

// A client configuration: TLS 1.2 or 1.3, one server-certificate verifier, no client certificate.
// Opaque here; net/tls_context.hpp gives the TLS engine's view of it to the few I/O sources.
struct TlsClientConfig;
using TlsConfig = std::shared_ptr<const TlsClientConfig>;

std::expected<TlsConfig, TlsError> build_tls_config(std::shared_ptr<const FingerprintVerifier> verifier);
std::expected<TlsConfig, TlsError> build_reader_tls_config(std::shared_ptr<const CertificateVerifier> verifier);
std::expected<TlsConfig, TlsError> build_verified_capture_tls_config(std::shared_ptr<const VerifiedCapture> verifier);
// A configuration that refuses every certificate but the one with `fingerprint`.
std::expected<TlsConfig, TlsError> make_pinned_tls_config(std::string_view fingerprint);

struct HostPort {
    std::string host;  // as the URL writes it; an IPv6 literal keeps its brackets
    std::uint16_t port;
};

// Host and port of a node's URL: the written port, else the scheme's default.
std::expected<HostPort, TlsError> parse_server_url(std::string_view server_url);
// Host and port of a resource's address: the written port, else 443 whatever the scheme.
std::expected<HostPort, TlsError> parse_resource_url(std::string_view address);

struct TlsServerName {
    std::string text;  // a DNS name, or an IP address without brackets
    bool is_ip_address = false;
};

// A DNS name when `host` is a valid one, else an IPv4 or IPv6 address ("[::1]" loses its brackets);
// anything else is "invalid server url: invalid dns name".
std::expected<TlsServerName, TlsError> tls_server_name(std::string_view host);

struct TlsLimits {
    // Bounds the TCP connection and the handshake together (and the request of tls_exchange).
    std::chrono::milliseconds connect_and_handshake = std::chrono::seconds(30);
};

// One TCP connection and one TLS handshake under `config`, closed at once with nothing written.
boost::asio::awaitable<std::expected<void, TlsError>> tls_connect(TlsConfig config, std::string host,
                                                                  std::uint16_t port, TlsLimits limits = {});

// As tls_connect, then writes `request` and reads the reply up to the end of its header (at most
// 64 KiB); the reply's body is never read. Gives the header text.
boost::asio::awaitable<std::expected<std::string, TlsError>> tls_exchange(TlsConfig config, std::string host,
                                                                          std::uint16_t port, std::string request,
                                                                          TlsLimits limits = {});

// Proves that the node at `server_url` still presents the certificate with `expected_fingerprint`.
boost::asio::awaitable<std::expected<void, TlsError>> verify_pinned_certificate(std::string server_url,
                                                                                std::string expected_fingerprint,
                                                                                TlsLimits limits = {});

// Trust on first use: the fingerprint of whatever certificate the node at `server_url` presents.
boost::asio::awaitable<std::expected<std::string, TlsError>> capture_server_fingerprint(std::string server_url,
                                                                                        TlsLimits limits = {});

}  // namespace quorvane
