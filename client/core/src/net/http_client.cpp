// The one Beast source of the client: HTTP/1.1 requests over TCP or over the TLS layer.

#include "net/http_client.hpp"

#include "common/wipe.hpp"
#include "net/system_roots.hpp"
#include "net/time_limit.hpp"
#include "net/tls_context.hpp"
#include "net/url.hpp"
#include "net/wiping_string_body.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <utility>

namespace quorvane {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// A node's reply header may be long (cookies, policies), but not without bound.
constexpr std::uint32_t reply_header_limit = 64 * 1024;

// What is read of a reply, and its body as Beast reads it when its length is not announced. A reply may hold
// secrets (a snapshot holds every password of the store): storage these leave as they grow, or are freed,
// is wiped first.
using ReplyBuffer = boost::beast::basic_flat_buffer<WipingAllocator<char>>;
using ReplyParser = http::response_parser<WipingStringBody>;

struct Target {
    bool tls = false;
    std::string host;  // as the URL writes it
    TlsServerName name;
    std::uint16_t port = 0;
    std::string host_header;
    std::string path_and_query;
};

// What the exchange had reached when it failed or was cut off.
struct Progress {
    std::string url;  // of the request under way (a redirect's target once it is followed)
    std::optional<std::uint16_t> status;
    bool unanswered = false;  // the connection ended before a byte of the reply came back
    bool reusable = false;    // a whole reply came on a connection the node keeps open
};

// One connection to a node: a plain socket or a TLS stream over one.
struct Link {
    std::unique_ptr<tcp::socket> plain;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> secure;

    tcp::socket& socket() { return secure ? secure->next_layer() : *plain; }
};

struct LinkAddress {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const LinkAddress&) const = default;
};

// An idle connection is fit for a request only while the node has sent nothing on it since the last reply:
// any byte (a TLS alert, stray data) or the end of the stream means the node is closing it.
bool still_quiet(Link& link) {
    if (link.secure && SSL_pending(link.secure->native_handle()) > 0) return false;
    char byte = 0;
    ssize_t got = ::recv(link.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// The idle connections of every client on one event loop, by owning client, address and executor: a
// connection serves again only the strand (the operation) that made it, so it never changes threads.
class IdleLinks {
public:
    void park(const ConnectionPool* owner, LinkAddress address, std::unique_ptr<Link> link) {
        std::unique_ptr<Link> surplus;
        std::lock_guard lock(mutex_);
        if (closed_) return;
        auto same = [&](const Parked& p) {
            return p.owner == owner && p.link->socket().get_executor() == link->socket().get_executor();
        };
        if (std::count_if(parked_.begin(), parked_.end(), same) >= links_per_strand) {
            auto oldest = std::find_if(parked_.begin(), parked_.end(), same);
            surplus = std::move(oldest->link);
            parked_.erase(oldest);
        }
        parked_.push_back({owner, std::move(address), std::move(link)});
    }

    // The most recently parked connection that is still quiet; those found closing are closed.
    std::unique_ptr<Link> take(const ConnectionPool* owner, const LinkAddress& address,
                               const asio::any_io_executor& executor) {
        std::vector<std::unique_ptr<Link>> closing;
        std::lock_guard lock(mutex_);
        for (auto at = parked_.rbegin(); at != parked_.rend();) {
            if (at->owner != owner || at->address != address || at->link->socket().get_executor() != executor) {
                ++at;
                continue;
            }
            std::unique_ptr<Link> link = std::move(at->link);
            at = decltype(at)(parked_.erase(std::next(at).base()));
            if (still_quiet(*link)) return link;
            closing.push_back(std::move(link));
        }
        return nullptr;
    }

    void drop_owner(const ConnectionPool* owner) {
        std::vector<Parked> closing;
        std::lock_guard lock(mutex_);
        auto kept =
            std::stable_partition(parked_.begin(), parked_.end(), [&](const Parked& p) { return p.owner != owner; });
        std::move(kept, parked_.end(), std::back_inserter(closing));
        parked_.erase(kept, parked_.end());
    }

    void close_all() {
        std::vector<Parked> closing;
        std::lock_guard lock(mutex_);
        closed_ = true;
        closing.swap(parked_);
    }

private:
    static constexpr std::ptrdiff_t links_per_strand = 4;
    struct Parked {
        const ConnectionPool* owner;
        LinkAddress address;
        std::unique_ptr<Link> link;
    };
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<Parked> parked_;
};

// Holds an event loop's idle connections. The loop shuts its services down in the reverse order of their
// making, so this one, made after the loop's sockets, closes them while the socket machinery still stands.
class IdleLinkService : public asio::execution_context::service {
public:
    static asio::execution_context::id id;
    explicit IdleLinkService(asio::execution_context& context)
        : asio::execution_context::service(context), links(std::make_shared<IdleLinks>()) {}
    const std::shared_ptr<IdleLinks> links;

private:
    void shutdown() override { links->close_all(); }
};

asio::execution_context::id IdleLinkService::id;

std::shared_ptr<IdleLinks> idle_links_of(const asio::any_io_executor& executor) {
    return asio::use_service<IdleLinkService>(asio::query(executor, asio::execution::context)).links;
}

}  // namespace

// The event loops on which a client has left idle connections; its end closes them.
struct ConnectionPool {
    std::mutex mutex;
    std::vector<std::weak_ptr<IdleLinks>> loops;

    void remember(const std::shared_ptr<IdleLinks>& links) {
        std::lock_guard lock(mutex);
        for (const auto& known : loops) {
            if (known.lock() == links) return;
        }
        loops.push_back(links);
    }

    ~ConnectionPool() {
        for (const auto& known : loops) {
            if (auto links = known.lock()) links->drop_owner(this);
        }
    }
};

namespace {

// Errors of a connection that the node had already closed when the request went out.
bool closed_before_reply(const boost::system::error_code& error) {
    return error == http::error::end_of_stream || error == asio::error::eof || error == asio::error::connection_reset ||
           error == asio::error::broken_pipe || error == asio::ssl::error::stream_truncated;
}

HttpFailure failure(HttpFailure::Phase phase, std::string url, std::string cause) {
    HttpFailure out{phase, std::move(url), {}, false, std::nullopt};
    if (!cause.empty()) out.causes.push_back(std::move(cause));
    return out;
}

std::expected<Target, HttpFailure> read_target(const std::string& url_text) {
    auto url = parse_url(url_text);
    if (!url) return std::unexpected(failure(HttpFailure::Phase::Build, url_text, url_error_text(url.error())));
    std::string url_shown = url->href();
    if (url->scheme != "http" && url->scheme != "https") {
        return std::unexpected(failure(HttpFailure::Phase::Build, url_shown, "URL scheme is not allowed"));
    }
    if (!url->host || url->host->empty()) {
        return std::unexpected(failure(HttpFailure::Phase::Build, url_shown, "missing host"));
    }
    Target target;
    target.tls = url->scheme == "https";
    target.host = *url->host;
    auto name = tls_server_name(target.host);
    if (!name) return std::unexpected(failure(HttpFailure::Phase::Build, url_shown, name.error().text()));
    target.name = std::move(*name);
    target.port = url->port.value_or(*default_port(url->scheme));
    target.host_header = target.host + (url->port ? ":" + std::to_string(*url->port) : std::string());
    target.path_and_query = url->pathname() + (url->query ? "?" + *url->query : std::string());
    return target;
}

// An address literal needs no resolver (whose work cannot be cancelled).
asio::awaitable<std::expected<std::vector<tcp::endpoint>, std::string>> resolve(const Target& target) {
    auto executor = co_await asio::this_coro::executor;
    if (target.name.is_ip_address) {
        boost::system::error_code error;
        auto address = asio::ip::make_address(target.name.text, error);
        if (error) co_return std::unexpected(error.message());
        co_return std::vector<tcp::endpoint>{tcp::endpoint(address, target.port)};
    }
    tcp::resolver resolver(executor);
    auto [error, results] = co_await resolver.async_resolve(target.name.text, std::to_string(target.port), as_result);
    if (error) co_return std::unexpected(error.message());
    std::vector<tcp::endpoint> endpoints;
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    co_return endpoints;
}

http::request<http::string_body> build_request(const HttpRequest& request, const Target& target) {
    http::request<http::string_body> out;
    out.method_string(request.method);
    out.target(target.path_and_query);
    out.version(11);
    out.set(http::field::host, target.host_header);
    out.set(http::field::accept, "*/*");
    for (const auto& header : request.headers) out.set(header.name, header.value);
    // A streamed body is read on to the connection's end, so that one longer than announced shows.
    if (request.body_sink) out.set(http::field::connection, "close");
    if (request.body) out.body() = *request.body;
    out.prepare_payload();
    return out;
}

std::vector<HttpHeader> reply_headers(const http::response_header<>& header) {
    std::vector<HttpHeader> out;
    for (const auto& field : header)
        out.push_back({std::string(field.name_string()), std::string(field.value()), false});
    return out;
}

// Reads a body of `length` bytes: first what the header's read brought along, then the rest from the stream,
// a chunk at a time, so that memory follows what arrives rather than what the header announces.
template <class Stream>
asio::awaitable<boost::system::error_code> read_exactly(Stream& stream, ReplyBuffer& buffer, std::uint64_t length,
                                                        std::string& out) {
    constexpr std::size_t chunk = 1 << 20;
    constexpr std::uint64_t reserve_limit = std::uint64_t{128} << 20;
    // A body past the reserved room grows with the room it leaves wiped.
    reserve_wiping(out, static_cast<std::size_t>(std::min(length, reserve_limit)));
    std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length));
    append_wiping(out, static_cast<const char*>(buffer.data().data()), have);
    buffer.consume(have);
    while (out.size() < length) {
        std::size_t start = out.size();
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - start, chunk));
        reserve_wiping(out, want);
        out.resize(start + want);
        auto [error, read] = co_await asio::async_read(stream, asio::buffer(out.data() + start, want), as_result);
        if (error) co_return error;
    }
    co_return boost::system::error_code();
}

// After a body of announced length: any byte before the connection's end means the body was longer.
template <class Stream>
asio::awaitable<std::expected<void, std::string>> expect_end_of_stream(Stream& stream, ReplyBuffer& buffer) {
    const std::string longer = "reply body longer than its Content-Length";
    if (buffer.size() > 0) co_return std::unexpected(longer);
    std::array<char, 512> spare;
    for (;;) {
        auto [error, read] = co_await stream.async_read_some(asio::buffer(spare), as_result);
        if (read > 0) co_return std::unexpected(longer);
        // A close without TLS's closing message still ends a body whose length was announced.
        if (error == asio::error::eof || error == asio::ssl::error::stream_truncated)
            co_return std::expected<void, std::string>();
        if (error) co_return std::unexpected(error.message());
    }
}

// Reads the body behind a header already read, piece by piece into the sink; memory stays at one piece.
template <class Stream>
asio::awaitable<std::expected<void, std::string>> stream_body(Stream& stream, ReplyBuffer& buffer,
                                                              ReplyParser& header_parser, const HttpBodySink& sink) {
    std::optional<std::uint64_t> announced;
    if (auto length = header_parser.content_length(); length && !header_parser.chunked()) announced = *length;
    if (sink.start) {
        if (auto started = sink.start(announced); !started) co_return std::unexpected(started.error());
    }
    const bool header_parser_chunked = header_parser.chunked();
    http::response_parser<http::buffer_body> parser(std::move(header_parser));
    parser.body_limit(boost::none);  // the sink decides how much it takes
    std::vector<char> piece(64 * 1024);
    WipeOnExit wipe_piece(piece);
    std::uint64_t received = 0;
    while (!parser.is_done()) {
        parser.get().body().data = piece.data();
        parser.get().body().size = piece.size();
        auto [error, read] = co_await http::async_read(stream, buffer, parser, as_result);
        std::size_t got = piece.size() - parser.get().body().size;
        received += got;
        if (got > 0 && sink.write) {
            if (auto written = sink.write(std::string_view(piece.data(), got)); !written)
                co_return std::unexpected(written.error());
        }
        if (error == http::error::need_buffer) continue;
        bool cut = error == http::error::partial_message || error == asio::ssl::error::stream_truncated;
        if (cut && !announced && !header_parser_chunked) {
            // A body ended by the close: a close without TLS's closing message ends it too.
            boost::system::error_code ended;
            parser.put_eof(ended);
            if (!ended) break;
        }
        if (cut && announced) {
            co_return std::unexpected("reply body shorter than its Content-Length (" + std::to_string(received) +
                                      " of " + std::to_string(*announced) + " bytes)");
        }
        if (error) co_return std::unexpected(error.message());
    }
    if (announced) co_return co_await expect_end_of_stream(stream, buffer);
    co_return std::expected<void, std::string>();
}

bool is_redirect_status(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A reply the client goes on from: its body is never read.
bool is_followed_redirect(const HttpClient& client, const http::response_header<>& header) {
    return client.max_redirects > 0 && is_redirect_status(static_cast<std::uint16_t>(header.result_int())) &&
           header.find(http::field::location) != header.end();
}

// Writes the request, reads the reply header and, when wanted, the body (within the client's body limit).
template <class Stream>
asio::awaitable<std::expected<HttpReply, HttpFailure>> exchange_on(Stream& stream, const HttpClient& client,
                                                                   const HttpRequest& request, const Target& target,
                                                                   const std::string& url, Progress& progress) {
    auto message = build_request(request, target);
    WipeOnExit wipe_body(message.body());  // the request's copy of a body that may hold secrets
    auto [write_error, written] = co_await http::async_write(stream, message, as_result);
    if (write_error) {
        progress.unanswered = closed_before_reply(write_error);
        co_return std::unexpected(failure(HttpFailure::Phase::Send, url, write_error.message()));
    }

    ReplyBuffer buffer;
    ReplyParser parser;
    parser.header_limit(reply_header_limit);
    parser.body_limit(boost::none);  // bounded by the request's time limit
    auto [header_error, header_bytes] = co_await http::async_read_header(stream, buffer, parser, as_result);
    if (header_error) {
        progress.unanswered = buffer.size() == 0 && closed_before_reply(header_error);
        co_return std::unexpected(failure(HttpFailure::Phase::Send, url, header_error.message()));
    }

    HttpReply reply;
    reply.status = static_cast<std::uint16_t>(parser.get().result_int());
    progress.status = reply.status;
    reply.headers = reply_headers(parser.get().base());
    reply.url = url;
    // A status without a body (1xx, 204, 304) is done with its header; an unread body ends the connection.
    if (!parser.is_done()) {
        if (request.read_body_for && !request.read_body_for(reply.status)) co_return reply;
        if (is_followed_redirect(client, parser.get().base())) co_return reply;
        if (request.body_sink) {
            auto streamed = co_await stream_body(stream, buffer, parser, *request.body_sink);
            if (!streamed) {
                auto out = failure(HttpFailure::Phase::Body, url, streamed.error());
                out.status = reply.status;
                co_return std::unexpected(std::move(out));
            }
            co_return reply;  // the connection has ended
        }
        boost::system::error_code body_error;
        if (auto length = parser.content_length(); length && !parser.chunked()) {
            if (client.body_limit && *length > *client.body_limit) {
                reply.body_over_limit = true;  // refused before a byte of it is read
                co_return reply;
            }
            // A body of known length goes straight into its one buffer, without the parser's copy.
            body_error = co_await read_exactly(stream, buffer, *length, reply.body);
        } else {
            // Chunked or ended by the connection's close: the parser stops just past the limit.
            if (client.body_limit) parser.body_limit(std::uint64_t{*client.body_limit});
            auto [error, read] = co_await http::async_read(stream, buffer, parser, as_result);
            if (error == http::error::body_limit) {
                wipe(parser.get().body());  // the part read before the limit
                reply.body_over_limit = true;
                co_return reply;
            }
            body_error = error;
            reply.body = std::move(parser.get().body());
        }
        if (body_error) {
            wipe(reply.body);  // what arrived of a body that may hold secrets
            auto out = failure(HttpFailure::Phase::Body, url, body_error.message());
            out.status = reply.status;
            co_return std::unexpected(std::move(out));
        }
    }
    // The whole reply is in and nothing after it: the connection can carry the next request.
    progress.reusable = reply.status >= 200 && parser.keep_alive() && buffer.size() == 0;
    co_return reply;
}

asio::awaitable<std::expected<HttpReply, HttpFailure>> exchange_over(Link& link, const HttpClient& client,
                                                                     const HttpRequest& request, const Target& target,
                                                                     const std::string& url, Progress& progress) {
    if (link.secure) co_return co_await exchange_on(*link.secure, client, request, target, url, progress);
    co_return co_await exchange_on(*link.plain, client, request, target, url, progress);
}

// A new connection to the target, through the TLS handshake for "https://".
asio::awaitable<std::expected<std::unique_ptr<Link>, HttpFailure>> open_link(const HttpClient& client,
                                                                             const Target& target,
                                                                             const std::string& url) {
    auto executor = co_await asio::this_coro::executor;
    auto endpoints = co_await resolve(target);
    if (!endpoints)
        co_return std::unexpected(failure(HttpFailure::Phase::Send, url, "cannot connect: " + endpoints.error()));
    auto link = std::make_unique<Link>();
    if (target.tls) {
        link->secure = std::make_unique<asio::ssl::stream<tcp::socket>>(executor, client.tls->context);
    } else {
        link->plain = std::make_unique<tcp::socket>(executor);
    }
    auto [connect_error, endpoint] = co_await asio::async_connect(link->socket(), *endpoints, as_result);
    if (connect_error) {
        co_return std::unexpected(failure(HttpFailure::Phase::Send, url, "cannot connect: " + connect_error.message()));
    }
    if (!target.tls) co_return link;
    prepare_client_connection(link->secure->native_handle(), target.name);
    auto [handshake_error] = co_await link->secure->async_handshake(asio::ssl::stream_base::client, as_result);
    if (handshake_error) {
        co_return std::unexpected(
            failure(HttpFailure::Phase::Send, url,
                    "tls handshake failed: " + handshake_failure_text(handshake_error, link->secure->native_handle())));
    }
    co_return link;
}

// One request: on an idle connection of this client when there is one, else on a new one. An idle
// connection that the node closed as the request went out is not a failure: the request goes once more,
// on a new connection.
asio::awaitable<std::expected<HttpReply, HttpFailure>> exchange(const HttpClient& client, const HttpRequest& request,
                                                                const Target& target, const std::string& url,
                                                                Progress& progress) {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<IdleLinks> idle = client.pool ? idle_links_of(executor) : nullptr;
    const LinkAddress address{target.tls, target.name.text, target.port};
    auto keep_if_reusable = [&](std::unique_ptr<Link> link) {
        if (!progress.reusable || !idle) return;
        client.pool->remember(idle);
        idle->park(client.pool.get(), address, std::move(link));
    };
    if (idle) {
        if (auto link = idle->take(client.pool.get(), address, executor)) {
            auto reused = co_await exchange_over(*link, client, request, target, url, progress);
            if (reused || !progress.unanswered) {
                if (reused) keep_if_reusable(std::move(link));
                co_return reused;
            }
            progress = Progress{.url = url};
        }
    }
    auto opened = co_await open_link(client, target, url);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    std::unique_ptr<Link> link = std::move(*opened);
    auto outcome = co_await exchange_over(*link, client, request, target, url, progress);
    if (outcome) keep_if_reusable(std::move(link));
    co_return outcome;
}

std::optional<std::string> header_value(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (boost::beast::iequals(header.name, name)) return header.value;
    }
    return std::nullopt;
}

bool same_origin(const Target& a, const Target& b) { return a.tls == b.tls && a.host == b.host && a.port == b.port; }

// The request that follows a redirect (RFC 9110 section 15.4): 303, and 301 or 302 after a POST, turn into
// a GET without a body; credentials never travel to another origin.
void redirect_request(HttpRequest& request, std::uint16_t status, bool origin_changed) {
    bool to_get =
        (status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST");
    std::erase_if(request.headers, [&](const HttpHeader& header) {
        if (to_get && boost::beast::iequals(header.name, "Content-Type")) return true;
        return origin_changed && (header.sensitive || boost::beast::iequals(header.name, "Authorization") ||
                                  boost::beast::iequals(header.name, "Cookie") ||
                                  boost::beast::iequals(header.name, "Proxy-Authorization"));
    });
    if (to_get) {
        request.method = "GET";
        wipe(request.body);
        request.body.reset();
    }
}

// One request and the redirects the client follows, each resolved against the address that gave it.
asio::awaitable<std::expected<HttpReply, HttpFailure>> exchange_following(const HttpClient& client,
                                                                          const HttpRequest& first_request,
                                                                          const Target& first_target,
                                                                          const std::string& first_url,
                                                                          Progress& progress) {
    HttpRequest request = first_request;
    WipeOnExit wipe_body(request.body);  // this copy's, for the redirects
    Target target = first_target;
    std::string url = first_url;
    for (int followed = 0;; ++followed) {
        progress = Progress{.url = url};
        auto reply = co_await exchange(client, request, target, url, progress);
        if (!reply || client.max_redirects <= 0 || !is_redirect_status(reply->status)) co_return reply;
        auto location = header_value(reply->headers, "Location");
        if (!location) co_return reply;
        if (followed == client.max_redirects)
            co_return std::unexpected(failure(HttpFailure::Phase::Send, url, "too many redirects"));
        auto base = parse_url(url);
        auto next = parse_url(*location, &*base);
        if (!next) {
            co_return std::unexpected(
                failure(HttpFailure::Phase::Send, url, "invalid redirect location: " + url_error_text(next.error())));
        }
        auto next_target = read_target(next->href());
        if (!next_target) {
            co_return std::unexpected(
                failure(HttpFailure::Phase::Send, url, "redirect refused: " + next_target.error().innermost_cause()));
        }
        if (client.https_redirects_only && !next_target->tls) {
            co_return std::unexpected(failure(HttpFailure::Phase::Send, url, "redirect refused: not an HTTPS address"));
        }
        redirect_request(request, reply->status, !same_origin(target, *next_target));
        target = std::move(*next_target);
        url = next->href();
    }
}

// RFC 9110 token characters.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string HttpFailure::text() const {
    switch (phase) {
        case Phase::Build: return "cannot build request (" + url + ")";
        case Phase::Send: return "error sending request (" + url + ")";
        case Phase::Body: return "error reading reply body (" + url + ")";
    }
    return "request failed (" + url + ")";
}

std::string HttpFailure::full_text() const {
    std::string out = text();
    for (const auto& cause : causes) out += ": " + cause;
    return out;
}

std::string HttpFailure::innermost_cause() const { return causes.empty() ? text() : causes.back(); }

std::expected<HttpClient, HttpFailure> new_http_client(HttpClientSettings settings) {
    TlsConfig tls;
    if (settings.tls) {
        tls = std::move(*settings.tls);
    } else {
        auto verifier = std::make_shared<VerifiedCapture>(VerifiedCapture{load_system_roots()});
        auto config = build_verified_capture_tls_config(std::move(verifier));
        if (!config) return std::unexpected(failure(HttpFailure::Phase::Build, "", config.error().text()));
        tls = std::move(*config);
    }
    return HttpClient{std::move(tls),
                      settings.total_limit,
                      std::make_shared<ConnectionPool>(),
                      std::max(settings.max_redirects, 0),
                      settings.body_limit,
                      settings.https_redirects_only};
}

bool is_http_method(std::string_view method) {
    return !method.empty() && std::all_of(method.begin(), method.end(), is_token_char);
}

asio::awaitable<std::expected<HttpReply, HttpFailure>> http_send(const HttpClient& client, HttpRequest request) {
    // The body may hold secrets (a password sent to the node).
    WipeOnExit wipe_body(request.body);
    auto target = read_target(request.url);
    if (!target) co_return std::unexpected(target.error());
    std::string url = parse_url(request.url)->href();
    if (!is_http_method(request.method)) {
        co_return std::unexpected(failure(HttpFailure::Phase::Build, url, std::string(invalid_method_text)));
    }
    try {
        Progress progress;
        auto limit = request.limit.value_or(client.total_limit);
        auto work = exchange_following(client, request, *target, url, progress);
        auto outcome = co_await within(std::move(work), limit);
        if (outcome) co_return std::move(*outcome);
        auto expired = failure(progress.status ? HttpFailure::Phase::Body : HttpFailure::Phase::Send,
                               progress.url.empty() ? url : progress.url, "operation timed out");
        expired.timed_out = true;
        expired.status = progress.status;
        co_return std::unexpected(std::move(expired));
    } catch (const std::exception& fault) {
        co_return std::unexpected(failure(HttpFailure::Phase::Send, url, fault.what()));
    }
}

std::string status_reason(std::uint16_t status) {
    // The registered phrases only: codes that some servers use on their own (499, 599) have none.
    static constexpr std::pair<std::uint16_t, std::string_view> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) return std::string(phrase);
    }
    return "<unknown status code>";
}

}  // namespace quorvane
