#pragma once
// A TLS server on 127.0.0.1 (port 0, so the system picks a free one) running on its own thread.
//
//   TlsTestServer server(make_self_signed());
//   server.url()                          // "https://127.0.0.1:P"
//   server.set_certificate(other);        // later connections present `other`
//   server.set_mode(TlsTestServer::Mode::SilentTcp);   // accept TCP, never answer the handshake
//   server.set_mode(TlsTestServer::Mode::PlainText);   // answer with a line of plain text
//   server.set_responder([](std::string_view request) { return "HTTP/1.1 404 Not Found\r\n\r\n"; });
//   server.wait_for_connections(1);       // one connection was accepted, and every one has ended
//   server.connections(), server.handshakes(), server.application_bytes(), server.requests(),
//   server.server_names()
//   closed_port()                         // a port on 127.0.0.1 where nothing listens
//
// Without a responder the server reads and counts application bytes until the client closes. With
// one, it answers each complete request header ("\r\n\r\n") with the responder's bytes and closes.

#include "support/certificate_factory.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::test {

class TlsTestServer {
public:
    enum class Mode { Tls, SilentTcp, PlainText };
    using Responder = std::function<std::string(std::string_view request)>;

    explicit TlsTestServer(const TestCertificate& certificate, Mode mode = Mode::Tls);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    std::uint16_t port() const;
    std::string url() const;

    void set_certificate(const TestCertificate& certificate);
    void set_mode(Mode mode);
    void set_responder(Responder responder);

    // Waits until `count` connections were accepted and none is open any more (10 s at most, as a guard
    // against a hung test, never as an assertion of speed).
    void wait_for_connections(int count) const;

    int connections() const;
    int handshakes() const;
    std::size_t application_bytes() const;
    std::vector<std::string> requests() const;      // the application bytes of each connection that sent some
    std::vector<std::string> server_names() const;  // the SNI name of each handshake, "" when none was sent

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
std::uint16_t closed_port();

}  // namespace quorvane::test
