#include "http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <chrono>

namespace quorvane {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// The largest request head taken; a longer one closes the connection unanswered.
constexpr std::size_t head_limit = 64 * 1024;
constexpr std::size_t read_chunk = 16 * 1024;

// The value of the first Authorization line of a raw head, with only the blanks after the colon dropped.
std::optional<std::string> raw_authorization(std::string_view head) {
    std::size_t line_start = head.find("\r\n");
    while (line_start != std::string_view::npos) {
        line_start += 2;
        std::size_t line_end = head.find("\r\n", line_start);
        if (line_end == std::string_view::npos || line_end == line_start) break;
        std::string_view line = head.substr(line_start, line_end - line_start);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equals_ignoring_case(line.substr(0, colon), "authorization")) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            return std::string(value);
        }
        line_start = line_end;
    }
    return std::nullopt;
}

bool status_has_body(unsigned status) { return status >= 200 && status != 204 && status != 304; }

std::string answer_text(const HttpAnswer& answer) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " ";
    out += http::obsolete_reason(static_cast<http::status>(answer.status));
    out += "\r\n";
    for (const auto& [name, value] : answer.fields) out += name + ": " + value + "\r\n";
    if (status_has_body(answer.status)) out += "content-length: " + std::to_string(answer.body.size()) + "\r\n";
    out += "\r\n";
    if (status_has_body(answer.status)) out += answer.body;
    return out;
}

// One connection: bytes read but not yet parsed stay in `pending` from one request to the next.
class Connection {
public:
    Connection(tcp::socket socket, std::shared_ptr<const RequestPlanner> planner)
        : socket_(std::move(socket)), planner_(std::move(planner)) {}

    asio::awaitable<void> run() {
        for (;;) {
            bool keep_open = co_await serve_one();
            if (!keep_open) break;
        }
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

private:
    // More bytes into `pending`; false when the peer closed or the read failed.
    asio::awaitable<bool> read_more() {
        std::array<char, read_chunk> chunk;
        auto [error, count] = co_await socket_.async_read_some(asio::buffer(chunk), no_throw);
        if (error) co_return false;
        pending_.append(chunk.data(), count);
        co_return true;
    }

    // The head's length including its blank line, once it has arrived in full.
    asio::awaitable<std::optional<std::size_t>> read_head() {
        std::size_t searched = 0;
        for (;;) {
            std::size_t end = pending_.find("\r\n\r\n", searched);
            if (end != std::string::npos) co_return end + 4;
            if (pending_.size() > head_limit) co_return std::nullopt;
            searched = pending_.size() < 3 ? 0 : pending_.size() - 3;
            if (!co_await read_more()) co_return std::nullopt;
        }
    }

    asio::awaitable<bool> write(const HttpAnswer& answer) {
        std::string text = answer_text(answer);
        auto [error, written] = co_await asio::async_write(socket_, asio::buffer(text), no_throw);
        co_return !error;
    }

    // A client that waits for leave to send its body gets it once the head has been accepted.
    static bool expects_continue(const HttpHead& head) {
        auto expect = head.field("expect");
        return expect && equals_ignoring_case(*expect, "100-continue");
    }
    asio::awaitable<bool> write_continue() {
        static constexpr std::string_view text = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [error, written] = co_await asio::async_write(socket_, asio::buffer(text), no_throw);
        co_return !error;
    }

    // Reads the body into the parser, feeding it what has arrived already first.
    asio::awaitable<BodyRead> read_body(http::request_parser<http::string_body>& parser, std::size_t limit) {
        if (auto length = parser.content_length(); length && *length > limit) {
            co_return std::unexpected(BodyFault{true, "length limit exceeded"});
        }
        parser.body_limit(limit);
        while (!parser.is_done()) {
            boost::system::error_code error;
            std::size_t used = pending_.empty() ? 0 : parser.put(asio::buffer(pending_), error);
            pending_.erase(0, used);
            if (error == http::error::body_limit) co_return std::unexpected(BodyFault{true, "length limit exceeded"});
            if (error && error != http::error::need_more) co_return std::unexpected(BodyFault{false, error.message()});
            if (parser.is_done()) break;
            if ((used == 0 || error == http::error::need_more) && !co_await read_more()) {
                co_return std::unexpected(BodyFault{false, "connection closed before message completed"});
            }
        }
        co_return std::move(parser.get().body());
    }

    // Answers one request; false when the connection is to close.
    asio::awaitable<bool> serve_one() {
        auto head_size = co_await read_head();
        if (!head_size) co_return false;

        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(head_limit + 4));
        parser.body_limit(boost::none);  // the route's limit applies once the head is judged
        boost::system::error_code error;
        std::size_t used = parser.put(asio::buffer(pending_.data(), *head_size), error);
        if (error == http::error::need_more) error = {};
        if (error || !parser.is_header_done()) {
            const HttpAnswer bad_request{400, {}, {}};
            co_await write(bad_request);
            co_return false;
        }
        HttpHead head = head_of(parser, std::string_view(pending_.data(), *head_size));
        pending_.erase(0, used);
        bool keep_alive = parser.keep_alive();

        RequestPlan plan = (*planner_)(head);
        if (plan.answer) {
            bool written = co_await write(*plan.answer);
            co_return written && keep_alive && parser.is_done();
        }
        if (!parser.is_done() && expects_continue(head) && !co_await write_continue()) co_return false;
        BodyRead body = co_await read_body(parser, plan.body_limit);
        bool body_complete = body.has_value();
        // Named rather than temporary: g++ 12 may destroy a co_await's temporaries twice.
        auto responding = plan.respond(std::move(body));
        HttpAnswer answer = co_await std::move(responding);
        bool written = co_await write(answer);
        co_return written && keep_alive && body_complete;
    }

    static HttpHead head_of(const http::request_parser<http::string_body>& parser, std::string_view raw) {
        const auto& message = parser.get();
        HttpHead head;
        head.method = std::string(message.method_string());
        head.target = std::string(message.target());
        for (const auto& field : message) head.fields.emplace_back(field.name_string(), field.value());
        head.authorization = raw_authorization(raw);
        return head;
    }

    tcp::socket socket_;
    std::shared_ptr<const RequestPlanner> planner_;
    std::string pending_;
};

asio::awaitable<void> run_connection(tcp::socket socket, std::shared_ptr<const RequestPlanner> planner) {
    Connection connection(std::move(socket), std::move(planner));
    co_await connection.run();
}

// Failures of one accept that leave the listener usable.
bool passing_accept_failure(const boost::system::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
           error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory || error == asio::error::interrupted ||
           error == asio::error::try_again;
}

}  // namespace

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

std::optional<std::string_view> HttpHead::field(std::string_view name) const {
    for (const auto& [field_name, value] : fields) {
        if (equals_ignoring_case(field_name, name)) return std::string_view(value);
    }
    return std::nullopt;
}

std::string_view HttpHead::path() const {
    std::string_view text = target;
    return text.substr(0, text.find('?'));
}

struct HttpListener::State {
    explicit State(const asio::any_io_executor& executor) : acceptor(executor) {}
    tcp::acceptor acceptor;
};

HttpListener::HttpListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpListener::HttpListener(HttpListener&&) noexcept = default;
HttpListener& HttpListener::operator=(HttpListener&&) noexcept = default;
HttpListener::~HttpListener() = default;

std::expected<HttpListener, std::string> HttpListener::bind_loopback(const asio::any_io_executor& executor,
                                                                     std::uint16_t port) {
    auto state = std::make_unique<State>(executor);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    boost::system::error_code error;
    auto fail = [&](std::string_view step) {
        return std::unexpected("cannot " + std::string(step) + " 127.0.0.1:" + std::to_string(port) + ": " +
                               error.message());
    };
    if (state->acceptor.open(endpoint.protocol(), error)) return fail("open");
    if (state->acceptor.set_option(tcp::acceptor::reuse_address(true), error)) return fail("configure");
    if (state->acceptor.bind(endpoint, error)) return fail("bind");
    if (state->acceptor.listen(asio::socket_base::max_listen_connections, error)) return fail("listen on");
    return HttpListener(std::move(state));
}

std::uint16_t HttpListener::port() const {
    boost::system::error_code error;
    return state_->acceptor.local_endpoint(error).port();
}

asio::awaitable<std::string> HttpListener::serve(RequestPlanner planner) {
    auto shared_planner = std::make_shared<const RequestPlanner>(std::move(planner));
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        auto [error, socket] = co_await state_->acceptor.async_accept(no_throw);
        if (!error) {
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            asio::co_spawn(executor, run_connection(std::move(socket), shared_planner), asio::detached);
            continue;
        }
        if (!passing_accept_failure(error)) co_return "cannot accept connections: " + error.message();
        // Out of descriptors or memory: wait a moment rather than spin.
        asio::steady_timer pause(executor, std::chrono::milliseconds(100));
        co_await pause.async_wait(no_throw);
    }
}

}  // namespace quorvane
