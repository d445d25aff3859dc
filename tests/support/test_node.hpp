#pragma once
// An in-process node for tests: HTTPS (or plain HTTP) on 127.0.0.1, port 0, on its own thread, with the
// certificates of the certificate factory. Routes are scripted by method and path (the query is not part
// of the match); every request is logged. Unrouted requests get 404 {"error":"no route"}.
//
//   TestNode node;                                             // https, make_self_signed()
//   node.route("POST", "/api/auth/login", NodeReply::json(200, R"({"token":"t1"})"));
//   node.route("GET", "/api/sync/snapshot", NodeReply::hanging());
//   node.script("GET", "/api/x", {NodeReply::json(401, R"({"error":"expired"})"), NodeReply::json(200, "{}")});
//   ReplyHold hold; node.route("GET", "/big", NodeReply::text(200, body).held_after(1000, hold));
//   hold.release();                      // the rest of the reply goes out
//   node.route("GET", "/api/y", [](const NodeRequest& r) { return NodeReply::json(200, "{}"); });
//   node.requests()                      // every request so far: method, target, headers, body
//   node.count("POST", "/api/auth/login")
//   node.wait_until_idle(); node.open_connections()   // 0 once every client has closed its connection
//   node.set_certificate(other);         // later connections present `other`
//   node.keep_connections_open(); node.close_connections(); node.accepted_connections()
//   node.stop();                         // closes the port; also done by the destructor
//
// Each connection carries one request and is closed after the reply ("Connection: close"), unless the node
// keeps connections open (`keep_connections_open()`, as most servers do): then a connection serves request
// after request until the client closes it or a reply is `dropping()` it.

#include "support/certificate_factory.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::test {

// Holds a reply part-way until the test lets it go on (released by the destructor at the latest).
class ReplyHold {
public:
    ReplyHold() : released_(promise_.get_future().share()) {}
    ~ReplyHold() { release(); }
    ReplyHold(const ReplyHold&) = delete;
    ReplyHold& operator=(const ReplyHold&) = delete;
    void release() {
        std::call_once(once_, [this] { promise_.set_value(); });
    }
    std::shared_future<void> released() const { return released_; }

private:
    std::promise<void> promise_;
    std::shared_future<void> released_;
    std::once_flag once_;
};

struct NodeReply {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
    std::chrono::milliseconds delay{0};  // before the reply is written
    bool hang = false;                   // read the request and never answer
    bool drop = false;                   // read the request and close the connection without an answer
    // How the body's end is told: a Content-Length (unless the reply's headers carry one of their own),
    // chunks of at most 64 KiB, or the connection's close.
    enum class Framing { Length, Chunked, UntilClose };
    Framing framing = Framing::Length;
    // Set: the head and this many bytes of the body as framed are written, the rest once `released` is.
    std::optional<std::size_t> hold_at;
    std::shared_future<void> released;

    static NodeReply json(unsigned status, std::string body);
    static NodeReply text(unsigned status, std::string body, std::string content_type = "text/html");
    static NodeReply empty(unsigned status);
    static NodeReply hanging();
    static NodeReply dropping();
    NodeReply after(std::chrono::milliseconds wait) const;
    NodeReply framed(Framing how) const;
    NodeReply held_after(std::size_t body_bytes, const ReplyHold& hold) const;
};

struct NodeRequest {
    std::string method;
    std::string target;                                        // path and query as sent
    std::string path;                                          // without the query
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

class TestNode {
public:
    enum class Transport { Https, Http };
    using Handler = std::function<NodeReply(const NodeRequest&)>;

    explicit TestNode(const TestCertificate& certificate = make_self_signed(), Transport transport = Transport::Https);
    ~TestNode();
    TestNode(const TestNode&) = delete;
    TestNode& operator=(const TestNode&) = delete;

    std::uint16_t port() const;
    std::string url() const;  // "https://127.0.0.1:P" (or "http://…")

    void route(std::string method, std::string path, NodeReply reply);
    void route(std::string method, std::string path, Handler handler);
    // Successive replies for successive requests; the last one repeats.
    void script(std::string method, std::string path, std::vector<NodeReply> replies);

    void set_certificate(const TestCertificate& certificate);
    void keep_connections_open();
    // Closes every open connection, as a server does with idle ones; the port stays open.
    void close_connections();
    void stop();

    std::vector<NodeRequest> requests() const;
    std::size_t count(std::string_view method, std::string_view path) const;
    // Connections the node holds open; a client that gave up has closed its own.
    int open_connections() const;
    // Connections accepted since the node started.
    int accepted_connections() const;
    // Waits until no connection is open (10 s at most, a guard against a hung test, never an assertion).
    void wait_until_idle() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorvane::test
