#include "http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/message.hpp>

#include "common/wipe.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace quorvane {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// The largest request head taken; a longer one closes the connection unanswered.
constexpr std::size_t head_limit = 64 * 1024;
constexpr std::size_t read_chunk = 16 * 1024;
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

// Written into one buffer sized up front: an answer is one allocation, whatever its fields.
std::string answer_text(const HttpAnswer& answer, AnswerTo to) {
    const std::string_view reason = http::obsolete_reason(static_cast<http::status>(answer.status));
    const bool has_body = status_has_body(answer.status);
    const bool sends_body = has_body && to == AnswerTo::other_request;
    std::size_t size = 64 + reason.size() + (sends_body ? answer.body.size() : 0);
    for (const auto& [name, value] : answer.fields) size += name.size() + value.size() + 4;
    std::string out;
    out.reserve(size);
    out.append("HTTP/1.1 ").append(std::to_string(answer.status)).append(" ").append(reason).append("\r\n");
    for (const auto& [name, value] : answer.fields) out.append(name).append(": ").append(value).append("\r\n");
    if (has_body) out.append("content-length: ").append(std::to_string(answer.body.size())).append("\r\n");
    out.append("\r\n");
    if (sends_body) out.append(answer.body);
    return out;
}

using Clock = std::chrono::steady_clock;

// A request body read into a text as Beast's string body reads it, except that when the text has to grow,
// the buffer it leaves is wiped: a body may hold a secret (the password of an update).
struct WipingStringBody {
    using value_type = std::string;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& error) {
            error = {};
            if (!length) return;
            if (*length > body_.max_size()) {
                error = http::error::buffer_overflow;
                return;
            }
            reserve_wiping(body_, static_cast<std::size_t>(*length));
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& error) {
            error = {};
            const std::size_t size = asio::buffer_size(buffers);
            reserve_wiping(body_, size);
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                body_.append(static_cast<const char*>(buffer.data()), buffer.size());
            }
            return size;
        }

        void finish(boost::system::error_code& error) { error = {}; }

    private:
        value_type& body_;
    };
};
using RequestParser = http::request_parser<WipingStringBody>;

// The connections being served, in the order they became idle. A connection is idle from its accept
// until a request of it is routed, and again once that request's answer is written; it is busy in
// between. Answers given at once (refusals, preflights, unknown paths) leave its place as it was, so a
// peer without the token cannot keep its connections from being the first to go. Room for a new
// connection is made by closing the oldest idle one, never a busy one: the work behind a request is not
// cut. Shared by the accept loop and the connections on every loop, so guarded by one mutex; the close of
// the connection that makes room is handed back, to be run outside it.
class ConnectionTable {
public:
    using Id = std::uint64_t;
    using Close = std::function<void()>;

    // `wake` is run (outside the lock) when the accept loop waits for room and room may have come.
    ConnectionTable(std::size_t capacity, std::function<void()> wake)
        : capacity_(std::max<std::size_t>(capacity, 1)), wake_(std::move(wake)) {}

    struct Admitted {
        Id id;
        Close evicted;  // the oldest idle connection's close, when it had to make room
    };

    // Registers a new, idle connection, closing the oldest idle one when full. Nothing when full of busy
    // connections; the wake then comes once one becomes idle or leaves.
    std::optional<Admitted> admit(Close close) {
        std::lock_guard lock(mutex_);
        Close evicted;
        if (entries_.size() >= capacity_) {
            auto oldest = oldest_idle();
            if (oldest == entries_.end()) {
                waiting_ = true;
                return std::nullopt;
            }
            evicted = std::move(oldest->close);
            index_.erase(oldest->id);
            entries_.erase(oldest);
        }
        Id id = next_id_++;
        entries_.push_back({id, true, std::move(close)});
        index_.emplace(id, std::prev(entries_.end()));
        return Admitted{id, std::move(evicted)};
    }

    void mark_busy(Id id) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(id); found != index_.end()) found->second->idle = false;
    }

    // Idle from now on: the newest idle connection, the last to be closed for room.
    void mark_idle(Id id) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            auto found = index_.find(id);
            if (found == index_.end()) return;
            found->second->idle = true;
            entries_.splice(entries_.end(), entries_, found->second);
            wake = std::exchange(waiting_, false);
        }
        if (wake) wake_();
    }

    void leave(Id id) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            auto found = index_.find(id);
            if (found == index_.end()) return;
            entries_.erase(found->second);
            index_.erase(found);
            wake = std::exchange(waiting_, false);
        }
        if (wake) wake_();
    }

private:
    struct Entry {
        Id id;
        bool idle;
        Close close;
    };

    std::list<Entry>::iterator oldest_idle() {
        return std::find_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.idle; });
    }

    const std::size_t capacity_;
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::unordered_map<Id, std::list<Entry>::iterator> index_;
    Id next_id_ = 0;
    bool waiting_ = false;
};

// One connection on its own event loop (its socket's executor): the requests in turn, and a watchdog that
// closes the socket when the deadline of the present step passes. Bytes read but not yet parsed stay in
// `pending` from one request to the next.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<const RequestPlanner> planner,
               std::shared_ptr<ConnectionTable> table, const ConnectionLimits& limits)
        : socket_(std::move(socket)),
          deadline_(socket_.get_executor()),
          planner_(std::move(planner)),
          table_(std::move(table)),
          limits_(limits) {}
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
        std::string text = answer_text(answer, to);
        bool sent = co_await send(text);
        if (answer.wipe_after_send) wipe(text);
        co_return sent;
    }

    // An answer usually fits the socket's send buffer: it is written at once, without a trip through the
    // pool's queue, and only what the socket did not take is left to the asynchronous write.
    asio::awaitable<bool> send(std::string_view text) {
        boost::system::error_code error;
        std::size_t written = socket_.write_some(asio::buffer(text), error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            written = 0;
        } else if (error) {
            co_return false;
        }
        if (written == text.size()) co_return true;
        auto [rest_error, rest_written] =
            co_await asio::async_write(socket_, asio::buffer(text.substr(written)), no_throw);
        co_return !rest_error;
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
            co_return written && keep_alive && parser.is_done();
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
        auto responding = plan.respond(std::move(body));
        HttpAnswer answer = co_await std::move(responding);
        bool written = co_await write(answer, to);
        if (answer.wipe_after_send) wipe(answer.body);
        // The work behind a request that sent a body or took a secret ran on this thread's stack, below
        // this frame; a status poll spares the wipe.
        if (body_sent || answer.wipe_after_send) wipe_stack_below();
        in_request_ = false;
        table_->mark_idle(id_);
        co_return written && keep_alive && body_complete && !close_after_answer_;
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
    ConnectionTable::Id id_ = 0;
    bool in_request_ = false;
    bool close_after_answer_ = false;
    bool keeps_room_ = false;  // a whole request head came: reads go into room kept in `pending`
    std::string pending_;
};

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
    // Closed on exec from the start: the desktop's WebKit processes, started later, would otherwise hold
    // the port too, and a restarted program could not take it back.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        error.assign(errno, boost::system::system_category());
        return fail("open");
    }
    if (state->acceptor.assign(endpoint.protocol(), fd, error)) {
        ::close(fd);
        return fail("open");
    }
    if (state->acceptor.set_option(tcp::acceptor::reuse_address(true), error)) return fail("configure");
    if (state->acceptor.bind(endpoint, error)) return fail("bind");
    if (state->acceptor.listen(asio::socket_base::max_listen_connections, error)) return fail("listen on");
    return HttpListener(std::move(state));
}

std::uint16_t HttpListener::port() const {
    boost::system::error_code error;
    return state_->acceptor.local_endpoint(error).port();
}

namespace {

// The listener's own event loops, each run by one thread: a connection lives on one loop from its accept
// to its close, so its steps never wait for another thread to wake and need no strand. The first loop
// also runs the accept loop. When they end, every loop is stopped and its thread joined, then every loop
// is shut down (what waits there destroyed) before any is destroyed: what one loop's work holds may
// belong to another (the socket an accept prepares, the table's wake), and it must find that loop's
// services still there.
class EventLoops {
public:
    explicit EventLoops(unsigned count) {
        for (unsigned i = 0; i < std::max(count, 1u); ++i) loops_.push_back(std::make_unique<Loop>());
        for (auto& loop : loops_) threads_.emplace_back([&context = loop->context] { context.run(); });
    }
    ~EventLoops() {
        for (auto& loop : loops_) {
            loop->work.reset();
            loop->context.stop();
        }
        for (auto& thread : threads_) thread.join();
        for (auto& loop : loops_) loop->context.shutdown();
    }
    EventLoops(const EventLoops&) = delete;
    EventLoops& operator=(const EventLoops&) = delete;

    asio::any_io_executor first() const { return loops_.front()->context.get_executor(); }
    // The loops in turn; called from the accept loop only.
    asio::any_io_executor next() {
        auto executor = loops_[next_]->context.get_executor();
        next_ = (next_ + 1) % loops_.size();
        return executor;
    }

private:
    // An io_context whose shutdown can be called before its destructor calls it again.
    struct Context : asio::io_context {
        using asio::io_context::io_context;
        using asio::execution_context::shutdown;
    };
    struct Loop {
        Context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
    };
    std::vector<std::unique_ptr<Loop>> loops_;
    std::vector<std::thread> threads_;
    std::size_t next_ = 0;
};

// How the accept loop tells the serving coroutine that it ended: a plain write to an eventfd that the
// coroutine waits on, so that a loop's thread never calls into the context the coroutine runs on (which
// may be shutting down at that very moment).
class EndSignal {
public:
    explicit EndSignal(const asio::any_io_executor& executor) : descriptor_(executor) {}

    std::expected<void, std::string> open() {
        int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) return std::unexpected("cannot serve: " + std::error_code(errno, std::generic_category()).message());
        descriptor_.assign(fd);
        return {};
    }

    void tell(std::exception_ptr fault, std::string text) {
        std::lock_guard lock(mutex_);
        fault_ = std::move(fault);
        text_ = std::move(text);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(descriptor_.native_handle(), &one, sizeof one);
    }

    asio::awaitable<std::string> wait() {
        co_await descriptor_.async_wait(asio::posix::stream_descriptor::wait_read, no_throw);
        std::lock_guard lock(mutex_);
        if (fault_) std::rethrow_exception(fault_);  // as if the accept loop had been awaited here
        co_return text_;
    }

private:
    asio::posix::stream_descriptor descriptor_;
    std::mutex mutex_;
    std::exception_ptr fault_;
    std::string text_;
};

// The accept loop, on the first event loop, where the wake for room comes too.
asio::awaitable<std::string> accept_connections(tcp::acceptor acceptor, EventLoops& loops,
                                                std::shared_ptr<const RequestPlanner> planner,
                                                ConnectionLimits limits) {
    auto executor = co_await asio::this_coro::executor;
    auto room = std::make_shared<asio::steady_timer>(executor, Clock::time_point::max());
    auto table = std::make_shared<ConnectionTable>(limits.max_connections, [executor, room] {
        asio::post(executor, [room] { room->cancel(); });
    });
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(loops.next(), no_throw);
        if (!error) {
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);  // as the listener: no child keeps it open
            auto connection = std::make_shared<Connection>(std::move(socket), planner, table, limits);
            // Every connection busy: this one waits unread, and the next ones wait in the listen queue.
            while (!connection->admit()) co_await room->async_wait(no_throw);
            connection->start();
            continue;
        }
        if (!passing_accept_failure(error)) co_return "cannot accept connections: " + error.message();
        // Out of descriptors or memory: wait a moment rather than spin.
        asio::steady_timer pause(executor, std::chrono::milliseconds(100));
        co_await pause.async_wait(no_throw);
    }
}

}  // namespace

asio::awaitable<std::string> HttpListener::serve(RequestPlanner planner, ConnectionLimits limits, unsigned threads) {
    auto shared_planner = std::make_shared<const RequestPlanner>(std::move(planner));
    EndSignal ended(co_await asio::this_coro::executor);
    if (auto opened = ended.open(); !opened) co_return opened.error();
    // Declared after the signal: the loops' threads are joined before it goes.
    EventLoops loops(threads);
    tcp::acceptor acceptor(loops.first());
    boost::system::error_code error;
    auto native = state_->acceptor.release(error);
    if (!error) acceptor.assign(tcp::v4(), native, error);
    if (error) co_return "cannot accept connections: " + error.message();
    asio::co_spawn(loops.first(), accept_connections(std::move(acceptor), loops, std::move(shared_planner), limits),
                   [&ended](std::exception_ptr fault, std::string text) { ended.tell(std::move(fault), std::move(text)); });
    co_return co_await ended.wait();
}

}  // namespace quorvane
