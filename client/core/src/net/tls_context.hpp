#pragma once
// The TLS engine's view of a client configuration, for the few sources that do TLS I/O (this one
// includes Asio's SSL layer: keep it out of widely used headers).

#include "net/tls.hpp"

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <openssl/ssl.h>

namespace quorvane {

struct TlsClientConfig {
    explicit TlsClientConfig(boost::asio::ssl::context context) : context(std::move(context)) {}

    // Mutable: a stream needs the context to create its connection, which leaves the settings alone.
    mutable boost::asio::ssl::context context;
    // The certificate-verify callback reaches the verifier through this configuration.
    std::variant<std::shared_ptr<const FingerprintVerifier>, std::shared_ptr<const CertificateVerifier>,
                 std::shared_ptr<const VerifiedCapture>>
        verifier;
};

// Sets up one client connection for `name`: SNI for a DNS name only, and the name or address the
// chain verification (when the configuration uses it) checks the certificate against.
void prepare_client_connection(SSL* ssl, const TlsServerName& name);

// The description of a failed handshake: the TLS library's text (which carries a verifier's refusal,
// "server fingerprint mismatch") and, after a failed chain verification, its reason.
std::string handshake_failure_text(const boost::system::error_code& error, const SSL* ssl);

}  // namespace quorvane
