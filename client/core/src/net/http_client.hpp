#pragma once
// The HTTP/1.1 client: plain TCP for "http://", TLS under the client's configuration for "https://", one
// total time limit per request from connecting to the end of the reply body (across every redirect it
// follows). By default (node sessions) it follows no redirect and reads bodies of any length; a client
// for outside addresses can follow redirects and cap the bodies it takes. A connection the node keeps open after a
// whole reply waits, idle, for the next request of the same client (its copies included) to the same address on the
// same executor (one operation's strand); a new client never shares one. Idle connections close with their client or
// with the event loop they were made on, whichever ends first. The interface is plain; the I/O lives in
// http_client.cpp.
//
//   auto client = new_http_client({.tls = pinned_config});
//   auto reply = co_await http_send(*client, {.method = "GET", .url = base + "/api/sync/snapshot"});
//   reply->status, reply->body          // or reply.error().text(): "error sending request (https://…)"

#include "net/tls.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct HttpHeader {
    std::string name;
    std::string value;
    // A sensitive value (the bearer token) never appears in any text the client makes.
    bool sensitive = false;
};

// Hands a reply body to the caller piece by piece instead of holding it in HttpReply::body (a download
// that may be larger than memory should hold). Either function's error ends the request as a body
// failure with that text as its cause. A request with a sink asks the server to close the connection
// after the reply, and the client reads on to that close: a body longer than its Content-Length is then
// a failure ("reply body longer than its Content-Length"), as is a shorter one ("reply body shorter than
// its Content-Length").
struct HttpBodySink {
    // Once the header is in, before a byte of the body is read: its announced length (none when chunked
    // or ended by the close). An error refuses the body unread.
    std::function<std::expected<void, std::string>(std::optional<std::uint64_t> announced)> start;
    // Each piece in arrival order, at most 64 KiB long.
    std::function<std::expected<void, std::string>(std::string_view piece)> write;
};

struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;
    // Replaces the client's total limit for this request.
    std::optional<std::chrono::milliseconds> limit;
    // Whether the body of a reply with this status is read; unread bodies are dropped with the connection.
    std::function<bool(std::uint16_t status)> read_body_for;
    // Where a read body goes instead of HttpReply::body; the client's body limit does not apply to it.
    std::optional<HttpBodySink> body_sink;
};

struct HttpReply {
    std::uint16_t status = 0;
    std::vector<HttpHeader> headers;
    std::string body;  // empty when it was not read
    // The body passed the client's body limit: it was not delivered (refused unread when its announced
    // length was already too long, else reading stopped just past the limit).
    bool body_over_limit = false;
    std::string url;  // the address that gave this reply, after any redirects
};

// A failed request. Its text names the phase and the URL ("error sending request (https://h:p/api/x)") and
// never a cause; the causes, outermost first, say why ("tls handshake failed: server fingerprint mismatch").
struct HttpFailure {
    enum class Phase { Build, Send, Body };
    Phase phase = Phase::Send;
    std::string url;
    std::vector<std::string> causes;
    bool timed_out = false;
    std::optional<std::uint16_t> status;  // known when the reply's header had arrived

    std::string text() const;
    // The text followed by every cause: "error sending request (…): cannot connect: Connection refused".
    std::string full_text() const;
    // The deepest cause, or the text itself when there is none.
    std::string innermost_cause() const;
};

struct HttpClientSettings {
    // The TLS configuration of every "https://" connection; without one the client checks the chain and
    // the name against the system's trusted roots.
    std::optional<TlsConfig> tls;
    std::chrono::milliseconds total_limit = std::chrono::seconds(30);
    // Redirects (301, 302, 303, 307, 308 with a Location) followed per request, to "http://" and
    // "https://" addresses only; one more is a failure ("too many redirects"). 0: the 3xx reply itself.
    int max_redirects = 0;
    // Redirects to "https://" addresses only: one to "http://" fails ("redirect refused: not an HTTPS
    // address"), so that a download asked for over verified TLS never leaves it.
    bool https_redirects_only = false;
    // The longest body delivered; a longer one sets HttpReply::body_over_limit.
    std::optional<std::size_t> body_limit;
};

// The idle connections of one client (defined in http_client.cpp).
struct ConnectionPool;

struct HttpClient {
    TlsConfig tls;
    std::chrono::milliseconds total_limit;
    std::shared_ptr<ConnectionPool> pool;
    int max_redirects = 0;
    std::optional<std::size_t> body_limit;
    bool https_redirects_only = false;
};

std::expected<HttpClient, HttpFailure> new_http_client(HttpClientSettings settings);

// The HTTP library's description of a method text that is not a token.
inline constexpr std::string_view invalid_method_text = "invalid HTTP method";
bool is_http_method(std::string_view method);

// The Accept header "*/*" is added to every request; Host and Content-Length as the request needs them.
boost::asio::awaitable<std::expected<HttpReply, HttpFailure>> http_send(const HttpClient& client, HttpRequest request);

// "Service Unavailable" for 503; "<unknown status code>" for a code without a standard phrase.
std::string status_reason(std::uint16_t status);

}  // namespace quorvane
