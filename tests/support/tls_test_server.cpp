/*
 * Runs a server on one background thread: an accept loop starts a coroutine per connection, and
 * each coroutine finishes by storing what it received and lowering the count of open connections.
 * The test thread and the server thread share State, whose mutex covers the settings, counters and
 * records. A new certificate or mode reaches connections that start later; a new responder is
 * picked up at the next read. Call wait_for_connections() before checking the records, as a client
 * can finish before the server has stored its side.
 */
#include "support/tls_test_server.hpp"
#include "support/tls_server_context.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvane::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
namespace {
// Errors come back as the first tuple element. If they were thrown, connection() would skip
// ended() and `open` would never return to zero.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
}

struct TlsTestServer::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::shared_ptr<asio::ssl::context> context;
    Mode mode = Mode::Tls;
    Responder responder;
    int open = 0;
    int connections = 0;
    int handshakes = 0;
    std::size_t application_bytes = 0;
    std::vector<std::string> requests;
    std::vector<std::string> server_names;

    // Storing the request and lowering `open` share one lock, so a waiter that sees no open
    // connection also finds the last request.
    void ended(std::string received) {
        std::lock_guard lock(mutex);
        if (!received.empty()) requests.push_back(std::move(received));
        --open;
        idle.notify_all();
    }

    // Reads until the peer closes, answering a complete request header when a responder is set.
    template <class Stream>
    asio::awaitable<std::string> serve(Stream& stream, bool tls) {
        std::string received;
        char buffer[4096];
        while (true) {
            auto [error, length] = co_await stream.async_read_some(asio::buffer(buffer), as_result);
            if (error) break;
            received.append(buffer, length);
            // Copied under the lock but called outside it, so a responder may use the server's
            // getters without deadlock.
            Responder answer;
            {
                std::lock_guard lock(mutex);
                if (tls) application_bytes += length;
                answer = responder;
            }
            // Searches everything received so far, because the blank line may be split: a read
            // ending in "\r\n" and a next one of "\r\n" match only together.
            if (tls && answer && received.find("\r\n\r\n") != std::string::npos) {
                std::string reply = answer(received);
                co_await asio::async_write(stream, asio::buffer(reply), as_result);
                break;
            }
        }
        co_return received;
    }

    asio::awaitable<void> connection(tcp::socket socket) {
        // Copied once, so set_mode() or set_certificate() leaves a running connection as it began;
        // the shared_ptr keeps its old context alive.
        Mode current_mode;
        std::shared_ptr<asio::ssl::context> current_context;
        {
            std::lock_guard lock(mutex);
            current_mode = mode;
            current_context = context;
        }
        std::string received;
        if (current_mode == Mode::SilentTcp) {
            received = co_await serve(socket, false);
        } else if (current_mode == Mode::PlainText) {
            std::string line = "this is not TLS\r\n";
            co_await asio::async_write(socket, asio::buffer(line), as_result);
            received = co_await serve(socket, false);
        } else {
            asio::ssl::stream<tcp::socket> stream(std::move(socket), *current_context);
            auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_result);
            if (!error) {
                // Null when the client sent no name, and a std::string must not be built from
                // null.
                const char* sni = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
                {
                    std::lock_guard lock(mutex);
                    ++handshakes;
                    server_names.emplace_back(sni ? sni : "");
                }
                received = co_await serve(stream, true);
            }
        }
        // In the other modes the bytes are not decrypted application data, so an empty string is
        // passed and no request is stored.
        ended(current_mode == Mode::Tls ? std::move(received) : std::string());
    }

    asio::awaitable<void> accept_loop() {
        while (true) {
            auto [error, socket] = co_await acceptor.async_accept(as_result);
            if (error) co_return;
            {
                // Counted before the coroutine starts; otherwise a waiter could see the new
                // connection but none open.
                std::lock_guard lock(mutex);
                ++connections;
                ++open;
            }
            asio::co_spawn(io, connection(std::move(socket)), asio::detached);
        }
    }
};

TlsTestServer::TlsTestServer(const TestCertificate& certificate, Mode mode) : state_(std::make_shared<State>()) {
    state_->context = make_server_tls_context(certificate);
    state_->mode = mode;
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    // Queued before the thread starts, because run() returns at once when it has no work.
    asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
    state_->thread = std::thread([state = state_] { state->io.run(); });
}

TlsTestServer::~TlsTestServer() {
    // stop() abandons connections still waiting for their peer. The join must follow, as
    // destroying a joinable std::thread terminates the process.
    state_->io.stop();
    state_->thread.join();
}

std::uint16_t TlsTestServer::port() const { return state_->acceptor.local_endpoint().port(); }

std::string TlsTestServer::url() const { return "https://127.0.0.1:" + std::to_string(port()); }

void TlsTestServer::set_certificate(const TestCertificate& certificate) {
    // Built before locking: if the PEM data is refused and this throws, the old certificate stays
    // in use.
    auto context = make_server_tls_context(certificate);
    std::lock_guard lock(state_->mutex);
    state_->context = std::move(context);
}

void TlsTestServer::set_mode(Mode mode) {
    std::lock_guard lock(state_->mutex);
    state_->mode = mode;
}

void TlsTestServer::set_responder(Responder responder) {
    std::lock_guard lock(state_->mutex);
    state_->responder = std::move(responder);
}

void TlsTestServer::wait_for_connections(int count) const {
    std::unique_lock lock(state_->mutex);
    // Both conditions are needed: `open == 0` alone already holds before the first client arrives.
    // A timeout returns without a sign, so the caller must check the counts.
    state_->idle.wait_for(lock, std::chrono::seconds(10),
                          [&] { return state_->connections >= count && state_->open == 0; });
}

int TlsTestServer::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

int TlsTestServer::handshakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->handshakes;
}

std::size_t TlsTestServer::application_bytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->application_bytes;
}

std::vector<std::string> TlsTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<std::string> TlsTestServer::server_names() const {
    std::lock_guard lock(state_->mutex);
    return state_->server_names;
}

std::uint16_t closed_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace quorvane::test
