#include "http_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>

#include "common/wipe.hpp"
#include "net/wiping_string_body.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>

namespace quorvane {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// The largest request head taken; a longer one closes the connection unanswered.
constexpr std::size_t head_limit = 64 * 1024;
constexpr std::size_t read_chunk = 16 * 1024;
// The most of an answer's body written by the first, direct call; a usual answer fits whole.
constexpr std::size_t direct_write = 256 * 1024;
// What a connection that has sent a request keeps for the next one to be read into; a usual request head
// fits.
constexpr std::size_t kept_room = 1024;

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

// Whether the answer goes to a HEAD request, which takes the head that a GET would get and never a body:
// bytes after it would be read as the start of the next answer on the connection.
enum class AnswerTo { head_request, other_request };

// The status line and fields, written into one buffer sized up front; the body is sent after it from the
// answer itself, so that a large one is never copied.
std::string answer_head(const HttpAnswer& answer) {
    const std::string_view reason = http::obsolete_reason(static_cast<http::status>(answer.status));
    std::size_t size = 64 + reason.size();
    for (const auto& [name, value] : answer.fields) size += name.size() + value.size() + 4;
    std::string out;
    out.reserve(size);
    out.append("HTTP/1.1 ").append(std::to_string(answer.status)).append(" ").append(reason).append("\r\n");
    for (const auto& [name, value] : answer.fields) out.append(name).append(": ").append(value).append("\r\n");
    if (status_has_body(answer.status)) {
        out.append("content-length: ").append(std::to_string(answer.sent_body().size())).append("\r\n");
    }
    out.append("\r\n");
    return out;
}

// What follows the head on the wire.
std::string_view sent_body(const HttpAnswer& answer, AnswerTo to) {
    const bool sends_body = status_has_body(answer.status) && to == AnswerTo::other_request;
    return sends_body ? answer.sent_body() : std::string_view();
}

// The work behind a request on the worker it was given. What it did there (a body read into a record,
// a secret answered) may have left secrets on that worker's stack, wiped as the connection's loop wipes
// its own.
asio::awaitable<HttpAnswer> work_on_worker(std::function<asio::awaitable<HttpAnswer>(BodyRead)> respond, BodyRead body,
                                           bool body_sent) {
    // Named rather than temporary: g++ 12 may destroy a co_await's temporaries twice.
    auto responding = respond(std::move(body));
    HttpAnswer answer = co_await std::move(responding);
    if (body_sent || answer.wipe_after_send) wipe_stack_below();
    co_return answer;
}

using Clock = std::chrono::steady_clock;

using RequestParser = http::request_parser<WipingStringBody>;

}  // namespace

// One connection on its own event loop (its socket's executor): the requests in turn, and a watchdog that
// closes the socket when the deadline of the present step passes. Bytes read but not yet parsed stay in
// `pending` from one request to the next.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<const RequestPlanner> planner,
               std::shared_ptr<ConnectionTable> table, const ConnectionLimits& limits, EventLoops& loops)
        : socket_(std::move(socket)),
          deadline_(socket_.get_executor()),
          planner_(std::move(planner)),
          table_(std::move(table)),
          limits_(limits),
          loops_(loops) {}
    // What was read of the requests may hold secrets.
    ~Connection() { wipe(pending_); }

    // Registers the connection in the table, closing the oldest idle one if that makes room; nothing
    // when every one is busy.
    bool admit() {
        auto admitted = table_->admit(close_from_elsewhere());
        if (!admitted) return false;
        id_ = admitted->id;
        if (admitted->evicted) admitted->evicted();
        return true;
    }

    // Serves the admitted connection on its own loop until it closes; everything it does from here on
    // runs on that loop's thread.
    void start() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->begin(); });
    }

private:
    void begin() {
        auto executor = socket_.get_executor();
        boost::system::error_code ignored;
        socket_.non_blocking(true, ignored);  // reads after a wait never hold a thread of the pool
        allow(limits_.idle_time);
        deadline_.expires_at(due_);
        asio::co_spawn(executor, watch(shared_from_this()), asio::detached);
        asio::co_spawn(executor, run(), [self = shared_from_this()](std::exception_ptr) {
            self->close();
            self->table_->leave(self->id_);
        });
    }

    asio::awaitable<void> run() {
        for (;;) {
            bool keep_open = co_await serve_one();
            if (!keep_open) break;
        }
    }

    // Holds the connection while it serves; ends once the socket is closed. The timer may ring before
    // the present step's end (that end moved on since it was set), and is then set to that end again.
    asio::awaitable<void> watch(std::shared_ptr<Connection> /*held*/) {
        while (socket_.is_open()) {
            co_await deadline_.async_wait(no_throw);
            auto now = Clock::now();
            if (due_ <= now) close();
            else if (deadline_.expiry() <= now) deadline_.expires_at(due_);
        }
    }

    void close() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        deadline_.cancel();
    }

    // Closing to make room comes from the accept loop and goes through this connection's own loop. A request
    // routed in the meantime still gets its answer, and the connection closes after it.
    ConnectionTable::Close close_from_elsewhere() {
        return [weak = weak_from_this(), executor = socket_.get_executor()] {
            asio::post(executor, [weak] {
                auto connection = weak.lock();
                if (!connection) return;
                if (connection->in_request_) connection->close_after_answer_ = true;
                else connection->close();
            });
        };
    }

    void allow(std::chrono::milliseconds time) { set_due(Clock::now() + time); }
    void allow_without_limit() { set_due(Clock::time_point::max()); }
    // Every request moves its end several times: the timer is set again only when the end comes sooner
    // than it rings, so that it never rings late; a later end is taken up when it rings.
    void set_due(Clock::time_point due) {
        due_ = due;
        if (due < deadline_.expiry()) deadline_.expires_at(due);
    }

    // More bytes into `pending`; false when the peer closed or the read failed. Until a connection has
    // sent a whole request head it waits for bytes without a buffer, so a connection that sends nothing
    // holds none. After that it reads into room kept at the end of `pending`: a wait alone renews the
    // socket's registration with the kernel every time, a read into a buffer does not.
    asio::awaitable<bool> read_more() {
        if (keeps_room_) {
            const std::size_t had = pending_.size();
            reserve_wiping(pending_, kept_room);
            pending_.resize(had + kept_room);
            auto [error, count] =
                co_await socket_.async_read_some(asio::buffer(pending_.data() + had, kept_room), no_throw);
            pending_.resize(had + count);
            if (error) co_return false;
            if (count == kept_room) read_available();  // more may be waiting: taken in larger pieces
            co_return true;
        }
        for (;;) {
            auto [error] = co_await socket_.async_wait(tcp::socket::wait_read, no_throw);
            if (error) co_return false;
            if (auto read = read_available()) co_return *read;
        }
    }

    // What has arrived, read into a buffer on the stack (not in a coroutine frame): true when bytes came,
    // false when the peer closed or the read failed, nothing when there was nothing to read after all.
    std::optional<bool> read_available() {
        std::array<char, read_chunk> chunk;
        boost::system::error_code error;
        std::size_t count = socket_.read_some(asio::buffer(chunk), error);
        if (error == asio::error::would_block || error == asio::error::try_again) return std::nullopt;
        if (error) return false;
        append_wiping(pending_, chunk.data(), count);
        wipe_memory(chunk.data(), count);
        return true;
    }

    // Drops the first `count` bytes of `pending`: the rest moves to the front, and the bytes it leaves
    // behind are wiped.
    void consume_pending(std::size_t count) {
        const std::size_t had = pending_.size();
        pending_.erase(0, count);
        wipe_memory(pending_.data() + pending_.size(), had - pending_.size());
    }

    // The head's length including its blank line, once it has arrived in full.
    // The idle time runs until the head's first byte, then the request time.
    asio::awaitable<std::optional<std::size_t>> read_head() {
        std::size_t searched = 0;
        allow(pending_.empty() ? limits_.idle_time : limits_.request_time);
        for (;;) {
            std::size_t end = pending_.find("\r\n\r\n", searched);
            if (end != std::string::npos) co_return end + 4;
            if (pending_.size() > head_limit) co_return std::nullopt;
            searched = pending_.size() < 3 ? 0 : pending_.size() - 3;
            bool started = !pending_.empty();
            if (!co_await read_more()) co_return std::nullopt;
            if (!started) allow(limits_.request_time);
        }
    }

    asio::awaitable<bool> write(const HttpAnswer& answer, AnswerTo to) {
        allow(limits_.request_time);
        const std::string head = answer_head(answer);
        co_return co_await send(head, sent_body(answer, to));
    }

    // An answer usually fits the socket's send buffer: it is written at once (head and body in one call),
    // without a trip through the loop's queue, and only what the socket did not take is left to the
    // asynchronous write, which goes on in pieces between which the loop serves its other connections.
    // The first call takes no more than a piece either: a large body would otherwise hold the loop for as
    // long as the kernel copies a whole send buffer.
    asio::awaitable<bool> send(std::string_view head, std::string_view body) {
        boost::system::error_code error;
        const std::array<asio::const_buffer, 2> both{asio::buffer(head), asio::buffer(body.substr(0, direct_write))};
        std::size_t written = socket_.write_some(both, error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            written = 0;
        } else if (error) {
            co_return false;
        }
        if (written == head.size() + body.size()) co_return true;
        const std::size_t head_written = std::min(written, head.size());
        const std::array<asio::const_buffer, 2> rest{asio::buffer(head.substr(head_written)),
                                                     asio::buffer(body.substr(written - head_written))};
        auto [rest_error, rest_written] = co_await asio::async_write(socket_, rest, no_throw);
        co_return !rest_error;
    }

    // Runs the work behind a request where its plan places it, unless the plan answers it on this loop
    // first; on a worker, the connection waits here for its answer, its loop free for its other
    // connections.
    asio::awaitable<HttpAnswer> work(RequestPlan& plan, BodyRead body, bool body_sent) {
        if (plan.answer_on_loop) {
            if (auto answer = plan.answer_on_loop(body)) co_return std::move(*answer);
        }
        auto worker = loops_.worker_for(plan.place);
        if (!worker) {
            auto responding = plan.respond(std::move(body));
            co_return co_await std::move(responding);
        }
        auto working =
            asio::co_spawn(worker->executor(), work_on_worker(std::move(plan.respond), std::move(body), body_sent),
                           asio::use_awaitable);
        co_return co_await std::move(working);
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
    asio::awaitable<BodyRead> read_body(RequestParser& parser, std::size_t limit) {
        if (auto length = parser.content_length(); length && *length > limit) {
            co_return std::unexpected(BodyFault{true, "length limit exceeded"});
        }
        parser.body_limit(limit);
        while (!parser.is_done()) {
            boost::system::error_code error;
            std::size_t used = pending_.empty() ? 0 : parser.put(asio::buffer(pending_), error);
            consume_pending(used);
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
        keeps_room_ = true;

        RequestParser parser;
        parser.header_limit(static_cast<std::uint32_t>(head_limit + 4));
        parser.body_limit(boost::none);  // the route's limit applies once the head is judged
        boost::system::error_code error;
        std::size_t used = parser.put(asio::buffer(pending_.data(), *head_size), error);
        if (error == http::error::need_more) error = {};
        if (error || !parser.is_header_done()) {
            const HttpAnswer bad_request{400, {}, {}};
            co_await write(bad_request, AnswerTo::other_request);
            co_return false;
        }
        HttpHead head = head_of(parser, std::string_view(pending_.data(), *head_size));
        consume_pending(used);
        bool keep_alive = parser.keep_alive();
        const AnswerTo to = head.method == "HEAD" ? AnswerTo::head_request : AnswerTo::other_request;

        RequestPlan plan = (*planner_)(head);
        if (plan.answer) {
            bool written = co_await write(*plan.answer, to);
            co_return written&& keep_alive&& parser.is_done();
        }
        // A routed request is in progress until its answer is written: not closed to make room, and its
        // route may take as long as its work does.
        table_->mark_busy(id_);
        in_request_ = true;
        if (!parser.is_done() && expects_continue(head) && !co_await write_continue()) co_return false;
        BodyRead body = co_await read_body(parser, plan.body_limit);
        wipe(parser.get().body());  // what a refused body left there
        bool body_complete = body.has_value();
        const bool body_sent = body_complete && !body->empty();
        allow_without_limit();
        // Named rather than temporary: g++ 12 may destroy a co_await's temporaries twice.
        auto working = work(plan, std::move(body), body_sent);
        HttpAnswer answer = co_await std::move(working);
        bool written = co_await write(answer, to);
        if (answer.wipe_after_send) wipe(answer.body);
        // A shared body, or what the answer was made from, may be the last hold on all it belongs to: freed on
        // a worker, not on this loop.
        if (answer.shared_body) loops_.release_on_worker(std::move(answer.shared_body));
        if (answer.made_from) loops_.release_on_worker(std::move(answer.made_from));
        // The body was read on this thread's stack, and the work behind a request placed on this loop ran
        // there too, below this frame (a worker wipes its own); a status poll spares the wipe.
        if (body_sent || answer.wipe_after_send) wipe_stack_below();
        in_request_ = false;
        table_->mark_idle(id_);
        co_return written&& keep_alive&& body_complete && !close_after_answer_;
    }

    static HttpHead head_of(const RequestParser& parser, std::string_view raw) {
        const auto& message = parser.get();
        HttpHead head;
        head.method = std::string(message.method_string());
        head.target = std::string(message.target());
        head.fields.reserve(static_cast<std::size_t>(std::distance(message.begin(), message.end())));
        for (const auto& field : message) head.fields.emplace_back(field.name_string(), field.value());
        head.authorization = raw_authorization(raw);
        return head;
    }

    tcp::socket socket_;
    asio::steady_timer deadline_;
    Clock::time_point due_ = Clock::time_point::max();  // when the present step must have ended
    std::shared_ptr<const RequestPlanner> planner_;
    std::shared_ptr<ConnectionTable> table_;
    const ConnectionLimits limits_;
    EventLoops& loops_;  // outlives every connection: they go when its loops are shut down
    ConnectionTable::Id id_ = 0;
    bool in_request_ = false;
    bool close_after_answer_ = false;
    bool keeps_room_ = false;  // a whole request head came: reads go into room kept in `pending`
    std::string pending_;
};

AcceptedConnection::AcceptedConnection(tcp::socket socket, std::shared_ptr<const RequestPlanner> planner,
                                       std::shared_ptr<ConnectionTable> table, const ConnectionLimits& limits,
                                       EventLoops& loops)
    : connection_(
          std::make_shared<Connection>(std::move(socket), std::move(planner), std::move(table), limits, loops)) {}

bool AcceptedConnection::admit() { return connection_->admit(); }

void AcceptedConnection::start() { connection_->start(); }

}  // namespace quorvane
