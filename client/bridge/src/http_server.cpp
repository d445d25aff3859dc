#include "http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "connection_table.hpp"
#include "event_loops.hpp"
#include "http_connection.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// Failures of one accept that leave the listener usable.
bool passing_accept_failure(const boost::system::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
           error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory || error == asio::error::interrupted || error == asio::error::try_again;
}

}  // namespace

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

// How the accept loop tells the serving coroutine that it ended: a plain write to an eventfd that the
// coroutine waits on, so that a loop's thread never calls into the context the coroutine runs on (which
// may be shutting down at that very moment).
class EndSignal {
public:
    explicit EndSignal(const asio::any_io_executor& executor) : descriptor_(executor) {}

    std::expected<void, std::string> open() {
        int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0)
            return std::unexpected("cannot serve: " + std::error_code(errno, std::generic_category()).message());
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
    // Held by this frame alone, so it goes with this loop: the table's last hold may be a connection of a
    // later loop, whose frame goes only when that loop is destroyed, after this one. The wake runs on this
    // loop's thread, where the frame goes too.
    auto room = std::make_shared<asio::steady_timer>(executor, std::chrono::steady_clock::time_point::max());
    auto table = std::make_shared<ConnectionTable>(limits.max_connections, [executor, weak_room = std::weak_ptr(room)] {
        asio::post(executor, [weak_room] {
            if (auto room = weak_room.lock()) room->cancel();
        });
    });
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(loops.next(), no_throw);
        if (!error) {
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);  // as the listener: no child keeps it open
            AcceptedConnection connection(std::move(socket), planner, table, limits, loops);
            // Every connection busy: this one waits unread, and the next ones wait in the listen queue.
            while (!connection.admit()) co_await room->async_wait(no_throw);
            connection.start();
            continue;
        }
        if (!passing_accept_failure(error)) co_return "cannot accept connections: " + error.message();
        // Out of descriptors or memory: wait a moment rather than spin.
        asio::steady_timer pause(executor, std::chrono::milliseconds(100));
        co_await pause.async_wait(no_throw);
    }
}

}  // namespace

asio::awaitable<std::string> HttpListener::serve(RequestPlanner planner, ConnectionLimits limits, unsigned threads,
                                                 WorkerPools pools) {
    auto shared_planner = std::make_shared<const RequestPlanner>(std::move(planner));
    EndSignal ended(co_await asio::this_coro::executor);
    if (auto opened = ended.open(); !opened) co_return opened.error();
    // Declared after the signal: the loops' and workers' threads are joined before it goes.
    EventLoops loops(threads, pools);
    tcp::acceptor acceptor(loops.first());
    boost::system::error_code error;
    auto native = state_->acceptor.release(error);
    if (!error) acceptor.assign(tcp::v4(), native, error);
    if (error) co_return "cannot accept connections: " + error.message();
    asio::co_spawn(
        loops.first(), accept_connections(std::move(acceptor), loops, std::move(shared_planner), limits),
        [&ended](std::exception_ptr fault, std::string text) { ended.tell(std::move(fault), std::move(text)); });
    co_return co_await ended.wait();
}

}  // namespace quorvane