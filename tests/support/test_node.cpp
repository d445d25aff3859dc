/*
 * Runs a small scripted HTTP or HTTPS server on one thread, which drives an `io_context` holding
 * the accept loop and a coroutine per connection. A connection passes from `accept_loop` through
 * `connection`, which counts it, and `handle`, which does the TLS handshake if needed, to `serve`,
 * which reads a request, has `answer` log it and pick a reply, and writes that reply as its fields
 * direct. Test threads change routes and read the log and counters under the mutex in `State`,
 * while sockets are touched on the node's thread until it has been joined.
 */
#include "support/test_node.hpp"
#include "support/tls_server_context.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace quorvane::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Errors come back as the first element of a tuple instead of being thrown. A peer that goes away
// is ordinary here, and an exception would leave `connection` before it lowers `open`.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// The size check has to come first, since `std::equal` reads as many characters from `b` as `a`
// holds. The casts matter because `std::tolower` is undefined for negative `char` values.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool status_has_body(unsigned status) { return status >= 200 && status != 204 && status != 304; }

// Exactly one way of telling the body's end is written, or none for `UntilClose` and for statuses
// that carry no body. With Length framing, a 200 reply with the body `{}` gets "Content-Length:
// 2", while a 204 gets no such line. A Content-Length among the reply's own headers stands as
// given, even where it differs from the body's size.
std::string reply_head(const NodeReply& reply, bool keep_open) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       std::string(http::obsolete_reason(static_cast<http::status>(reply.status))) + "\r\n";
    bool has_length = false;
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
        has_length = has_length || same_name(name, "Content-Length");
    }
    if (reply.framing == NodeReply::Framing::Chunked && status_has_body(reply.status)) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (reply.framing == NodeReply::Framing::Length && !has_length && status_has_body(reply.status)) {
        head += "Content-Length: " + std::to_string(reply.body->size()) + "\r\n";
    }
    // Either branch ends with the blank line that closes the head, so nothing may be appended
    // after this.
    head += keep_open ? "\r\n" : "Connection: close\r\n\r\n";
    return head;
}

// The body in chunks of at most 64 KiB.
std::string chunked_body(const std::string& body) {
    constexpr std::size_t chunk = 64 * 1024;
    std::string out;
    // A body of 100000 bytes goes out as chunks of 65536 and 34464 bytes, with the size lines
    // "10000" and "86a0" in hexadecimal. An empty body skips the loop and leaves only the closing
    // zero chunk.
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        std::size_t length = std::min(chunk, body.size() - at);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", length);
        out += size;
        out.append(body, at, length);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

NodeRequest logged_request(const http::request<http::string_body>& message) {
    NodeRequest out;
    out.method = std::string(message.method_string());
    out.target = std::string(message.target());
    // Without a '?' `find` gives `npos`, and `substr` then takes the whole target; "/a?x=1"
    // becomes "/a".
    out.path = out.target.substr(0, out.target.find('?'));
    for (const auto& field : message)
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    out.body = message.body();
    return out;
}

}  // namespace

NodeReply NodeReply::json(unsigned status, std::string body) {
    return NodeReply{
        status, {{"Content-Type", "application/json"}}, std::make_shared<const std::string>(std::move(body))};
}

NodeReply NodeReply::text(unsigned status, std::string body, std::string content_type) {
    return NodeReply{
        status, {{"Content-Type", std::move(content_type)}}, std::make_shared<const std::string>(std::move(body))};
}

NodeReply NodeReply::empty(unsigned status) { return NodeReply{status}; }

NodeReply NodeReply::hanging() {
    NodeReply reply;
    reply.hang = true;
    return reply;
}

NodeReply NodeReply::dropping() {
    NodeReply reply;
    reply.drop = true;
    return reply;
}

// Works on a copy, as `framed` and `held_after` do, so calls can be chained and a reply kept by
// the test stays unchanged. The body is shared between the copies, not duplicated.
NodeReply NodeReply::after(std::chrono::milliseconds wait) const {
    NodeReply copy = *this;
    copy.delay = wait;
    return copy;
}

NodeReply NodeReply::framed(Framing how) const {
    NodeReply copy = *this;
    copy.framing = how;
    return copy;
}

// Sets `hold_at` and `released` together, because `serve` waits on `released` whenever `hold_at`
// cuts the body short. The reply keeps its own shared future and no reference to `hold`.
NodeReply NodeReply::held_after(std::size_t body_bytes, const ReplyHold& hold) const {
    NodeReply copy = *this;
    copy.hold_at = body_bytes;
    copy.released = hold.released();
    return copy;
}

std::optional<std::string> NodeRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return std::nullopt;
}

struct TestNode::State {
    // Held by pointer so that `stop` can destroy the loop and the acceptor while the rest of the
    // state, such as the port and the log, can still be read.
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
    std::unique_ptr<tcp::acceptor> acceptor = std::make_unique<tcp::acceptor>(*io);
    std::thread thread;
    std::uint16_t port = 0;
    Transport transport = Transport::Https;

    // Guards `context`, `routes`, `log`, `open`, `accepted` and `keep_open`. `port` and
    // `transport` need no lock, being set before the node's thread starts and not changed
    // afterwards.
    mutable std::mutex mutex;
    std::shared_ptr<asio::ssl::context> context;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<NodeRequest> log;
    int open = 0;
    int accepted = 0;
    bool keep_open = false;
    std::set<tcp::socket*> live;  // touched on the node's thread only
    mutable std::condition_variable idle;

    // The request is logged before the lookup, so unrouted requests count too. The handler is
    // copied out and called without the lock, so it may itself call `route` or `requests`, which
    // take the same mutex. It runs on the node's thread, and a handler that blocks holds up every
    // connection.
    NodeReply answer(const NodeRequest& request) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            log.push_back(request);
            auto found = routes.find({request.method, request.path});
            if (found != routes.end()) handler = found->second;
        }
        if (!handler) return NodeReply::json(404, R"({"error":"no route"})");
        return handler(request);
    }

    // Waits until the client has gone (it closes after reading what it wants).
    template <class Stream>
    static asio::awaitable<void> drain(Stream& stream) {
        std::array<char, 4096> buffer;
        while (true) {
            auto [error, length] = co_await stream.async_read_some(asio::buffer(buffer), as_result);
            if (error) co_return;
        }
    }

    // Polls the hold on the node's thread, so that other connections are served meanwhile; false when
    // the node stops first.
    static asio::awaitable<bool> wait_for_release(const std::shared_future<void>& released) {
        // A blocking wait on the future would stop the node's only thread, so the coroutine looks
        // every 10 ms and yields in between.
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            timer.expires_after(std::chrono::milliseconds(10));
            auto [error] = co_await timer.async_wait(as_result);
            if (error) co_return false;
        }
        co_return true;
    }

    // A served connection's socket, for `close_connections`, while it is served.
    struct LiveSocket {
        std::set<tcp::socket*>& live;
        tcp::socket* socket;
        LiveSocket(std::set<tcp::socket*>& sockets, tcp::socket& served) : live(sockets), socket(&served) {
            live.insert(socket);
        }
        // Runs on every way out of `serve`, and also when `stop` destroys a suspended coroutine,
        // so the set keeps no pointer to a socket that is gone.
        ~LiveSocket() { live.erase(socket); }
    };

    // `stream` carries the data and `socket` is the TCP socket beneath it; for plain HTTP both are
    // the same object.
    template <class Stream>
    asio::awaitable<void> serve(Stream& stream, tcp::socket& socket) {
        const LiveSocket registered(live, socket);
        // Lives outside the loop because a read may take in bytes of the next request, which the
        // next round must find here. The parser is made anew each round, as it handles a single
        // message.
        boost::beast::flat_buffer buffer;
        while (true) {
            http::request_parser<http::string_body> parser;
            // Raises Beast's default limit for request bodies to 1 GiB, so large uploads reach the
            // log.
            parser.body_limit(std::uint64_t{1} << 30);
            auto [read_error, length] = co_await http::async_read(stream, buffer, parser, as_result);
            if (read_error) co_return;
            NodeReply reply = answer(logged_request(parser.get()));
            if (reply.drop) co_return;
            if (reply.hang) co_return co_await drain(stream);
            if (reply.delay.count() > 0) {
                asio::steady_timer timer(co_await asio::this_coro::executor, reply.delay);
                co_await timer.async_wait(as_result);
            }
            // A body that ends with the connection leaves no connection to keep.
            bool keep_this_open = keeps_connections_open() && reply.framing != NodeReply::Framing::UntilClose;
            std::string head = reply_head(reply, keep_this_open);
            const bool chunks = reply.framing == NodeReply::Framing::Chunked;
            const std::string chunked = chunks ? chunked_body(*reply.body) : std::string();
            std::string_view body = chunks ? std::string_view(chunked) : std::string_view(*reply.body);
            if (!status_has_body(reply.status)) body = {};
            // Counts bytes of the body as framed, chunk size lines included. With 5000 bytes and a
            // hold at 1000, the head and 1000 bytes go out now and 4000 after the release; a hold
            // at or past the end sends everything at once without waiting.
            const std::size_t first = reply.hold_at ? std::min(*reply.hold_at, body.size()) : body.size();
            std::array<asio::const_buffer, 2> parts{asio::buffer(head), asio::buffer(body.substr(0, first))};
            auto [write_error, written] = co_await asio::async_write(stream, parts, as_result);
            if (write_error) co_return;
            if (first < body.size()) {
                if (!co_await wait_for_release(reply.released)) co_return;
                auto [rest_error, rest] =
                    co_await asio::async_write(stream, asio::buffer(body.substr(first)), as_result);
                if (rest_error) co_return;
            }
            if (keep_this_open) continue;
            boost::system::error_code ignored;
            // Only the sending side is closed, so the client sees the end of the reply. Reading on
            // until it leaves avoids closing with unread data, which can reset the connection and
            // cost the client part of the reply.
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            co_return co_await drain(stream);
        }
    }

    bool keeps_connections_open() const {
        std::lock_guard lock(mutex);
        return keep_open;
    }

    // Counts the connection as open for as long as it lasts.
    asio::awaitable<void> connection(tcp::socket socket) {
        {
            // Counted before the handshake, so a client that rejects the certificate still shows
            // in `accepted`. The lock is released before the `co_await`, since a mutex must not
            // stay held while the coroutine is suspended.
            std::lock_guard lock(mutex);
            ++open;
            ++accepted;
        }
        co_await handle(std::move(socket));
        std::lock_guard lock(mutex);
        --open;
        idle.notify_all();
    }

    asio::awaitable<void> handle(tcp::socket socket) {
        if (transport == Transport::Http) co_return co_await serve(socket, socket);
        std::shared_ptr<asio::ssl::context> current;
        {
            std::lock_guard lock(mutex);
            // Takes a share of the context, so `set_certificate` can swap it meanwhile without
            // disturbing this connection.
            current = context;
        }
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *current);
        auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_result);
        if (!error) co_await serve(stream, stream.next_layer());
    }

    asio::awaitable<void> accept_loop() {
        while (true) {
            auto [error, socket] = co_await acceptor->async_accept(as_result);
            if (error) co_return;
            asio::co_spawn(*io, connection(std::move(socket)), asio::detached);
        }
    }
};

TestNode::TestNode(const TestCertificate& certificate, Transport transport) : state_(std::make_shared<State>()) {
    state_->context = make_server_tls_context(certificate);
    state_->transport = transport;
    // Port 0 lets the system pick a free one, which is read back below once the socket is bound.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor->open(endpoint.protocol());
    state_->acceptor->set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor->bind(endpoint);
    state_->acceptor->listen();
    state_->port = state_->acceptor->local_endpoint().port();
    asio::co_spawn(*state_->io, state_->accept_loop(), asio::detached);
    // The raw pointer is enough because `stop`, which the destructor calls, joins the thread
    // before the state can go.
    state_->thread = std::thread([state = state_.get()] { state->io->run(); });
}

TestNode::~TestNode() { stop(); }

std::uint16_t TestNode::port() const { return state_->port; }

std::string TestNode::url() const {
    std::string scheme = state_->transport == Transport::Https ? "https" : "http";
    return scheme + "://127.0.0.1:" + std::to_string(state_->port);
}

void TestNode::route(std::string method, std::string path, NodeReply reply) {
    route(std::move(method), std::move(path), [reply](const NodeRequest&) { return reply; });
}

void TestNode::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    // A second route for the same method and path replaces the first.
    state_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

// Needs at least one reply. With two replies the indexes run 0, 1, 1, and so on. The counter has
// no lock because handlers run on the node's thread alone.
void TestNode::script(std::string method, std::string path, std::vector<NodeReply> replies) {
    auto queue = std::make_shared<std::vector<NodeReply>>(std::move(replies));
    auto next = std::make_shared<std::size_t>(0);
    route(std::move(method), std::move(path), [queue, next](const NodeRequest&) {
        std::size_t index = std::min(*next, queue->size() - 1);
        ++*next;
        return (*queue)[index];
    });
}

void TestNode::set_certificate(const TestCertificate& certificate) {
    auto context = make_server_tls_context(certificate);
    std::lock_guard lock(state_->mutex);
    state_->context = std::move(context);
}

void TestNode::keep_connections_open() {
    std::lock_guard lock(state_->mutex);
    state_->keep_open = true;
}

void TestNode::close_connections() {
    std::promise<void> closed;
    // `live` belongs to the node's thread, so the closing is posted there. The captures by
    // reference hold because this call blocks until the work is done. A handler must not call
    // this, as it would wait for its own thread.
    asio::post(*state_->io, [&] {
        boost::system::error_code ignored;
        for (tcp::socket* socket : state_->live) socket->close(ignored);
        closed.set_value();
    });
    closed.get_future().wait();
    wait_until_idle();
}

void TestNode::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit `stop`.
    if (!state_->io) return;
    state_->io->stop();
    // The thread must have ended before the acceptor and the loop it uses are destroyed.
    if (state_->thread.joinable()) state_->thread.join();
    // Dropping the loop drops every connection still open, hanging ones included.
    state_->acceptor.reset();
    state_->io.reset();
}

int TestNode::open_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

int TestNode::accepted_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->accepted;
}

void TestNode::wait_until_idle() const {
    std::unique_lock lock(state_->mutex);
    // Returns silently after the time limit, so a test that depends on idleness checks
    // `open_connections` afterwards.
    state_->idle.wait_for(lock, std::chrono::seconds(10), [&] { return state_->open == 0; });
}

std::vector<NodeRequest> TestNode::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::size_t TestNode::count(std::string_view method, std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->log.begin(), state_->log.end(), [&](const NodeRequest& r) {
        return r.method == method && r.path == path;
    }));
}

}  // namespace quorvane::test
