#pragma once
// The server side of TLS for the test servers: TLS 1.2 or newer with one certificate and its key.

#include <boost/asio/ssl/context.hpp>

#include <memory>

#include "support/certificate_factory.hpp"

namespace quorvane::test {

inline std::shared_ptr<boost::asio::ssl::context> make_server_tls_context(const TestCertificate& certificate) {
    namespace asio = boost::asio;
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->use_certificate(asio::buffer(certificate.certificate_pem), asio::ssl::context::pem);
    context->use_private_key(asio::buffer(certificate.key_pem), asio::ssl::context::pem);
    return context;
}

}  // namespace quorvane::test
