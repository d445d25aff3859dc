// What a peer can hold of the HTTP side, over real loopback connections: room for a new connection made
// by closing the oldest idle one, busy ones never closed for room, deadlines for sending a request, for
// taking its answer and for staying idle, and no time limit for the work behind a request. The limits are
// small only where a test waits for a deadline to pass; otherwise the test waits for events.

#include "bridge/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/served_listener.hpp"
#include "support/wait_until.hpp"

namespace quorvane::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::size_t big_answer_size = 16 * 1024 * 1024;  // more than the socket buffers hold

// Holds the requests that wait on it until the test opens it.
class Gate {
public:
    asio::awaitable<void> pass() {
        auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                          asio::steady_timer::time_point::max());
        {
            std::lock_guard lock(mutex_);
            ++entered_;
            if (open_) co_return;
            waiting_.push_back(timer);
        }
        co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        for (auto& waiting : waiting_) {
            if (auto timer = waiting.lock()) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        }
    }

    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    bool open_ = false;
    int entered_ = 0;
    // Not owned: a waiting request's timer goes with the request, on the event loop it belongs to.
    std::vector<std::weak_ptr<asio::steady_timer>> waiting_;
};

// A listener served from a pool of four threads. Routes: "/now" answers "now" at once after its body, "/hold/a"
// and "/hold/b" once their gate opens, "/big" with an answer larger than the socket buffers; any other
// path is refused at once, before a body, as a request without the token would be.
class Listener {
public:
    explicit Listener(ConnectionLimits limits) : served_([this](const HttpHead& head) { return plan(head); }, limits) {}

    std::uint16_t port() const { return served_.port(); }
    Gate& gate(const std::string& name) { return gates_.at(name); }
    // The paths of the requests routed so far, in order.
    std::vector<std::string> routed() {
        std::lock_guard lock(mutex_);
        return routed_;
    }

private:
    RequestPlan plan(const HttpHead& head) {
        std::string path(head.path());
        if (path != "/now" && path != "/big" && !path.starts_with("/hold/")) return {HttpAnswer{401, {}, "no"}, 0, {}};
        {
            std::lock_guard lock(mutex_);
            routed_.push_back(path);
        }
        return {std::nullopt, 1024, [this, path](BodyRead) { return answer(path); }};
    }

    asio::awaitable<HttpAnswer> answer(std::string path) {
        if (path == "/big") co_return HttpAnswer{200, {}, std::string(big_answer_size, 'x')};
        if (path.starts_with("/hold/")) {
            co_await gates_.at(path.substr(6)).pass();
            co_return HttpAnswer{200, {}, "held"};
        }
        co_return HttpAnswer{200, {}, "now"};
    }

    std::map<std::string, Gate> gates_ = value_per_name<Gate>({"a", "b"});
    std::mutex mutex_;
    std::vector<std::string> routed_;
    // Last: it goes first, its loops calling `plan` until then.
    ServedListener served_;
};

std::string get(std::string_view path) { return request_text("GET", path, {}); }

TEST(ConnectionLimitsTest, RoomIsMadeByClosingTheOldestIdleConnectionAndARoutedAnswerMakesOneTheNewest) {
    Listener server({.max_connections = 3});
    BridgeClient a(server.port()), b(server.port()), c(server.port());  // idle in this order
    EXPECT_EQ(b.exchange(get("/refused")).status, 401u);                // answered at once: b keeps its place
    EXPECT_EQ(a.exchange(get("/now")).body, "now");                     // routed: a is now the newest idle

    BridgeClient d(server.port());
    EXPECT_EQ(d.exchange(get("/now")).body, "now");
    EXPECT_TRUE(b.closed_by_server());
    BridgeClient e(server.port());
    EXPECT_EQ(e.exchange(get("/now")).body, "now");
    EXPECT_TRUE(c.closed_by_server());
    EXPECT_EQ(a.exchange(get("/now")).body, "now");
    EXPECT_EQ(d.exchange(get("/now")).body, "now");
}

TEST(ConnectionLimitsTest, WhileEveryConnectionIsBusyANewOneWaitsAndNoBusyOneIsCut) {
    Listener server({.max_connections = 2});
    BridgeClient a(server.port()), b(server.port());
    a.send(get("/hold/a"));
    b.send(get("/hold/b"));
    ASSERT_TRUE(wait_until([&] { return server.gate("a").entered() + server.gate("b").entered() == 2; }));

    BridgeClient c(server.port());
    c.send(get("/now"));
    // Not served while both are busy (a short look: a slow machine can only miss a fault here, not make one).
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.routed().size(), 2u);  // the two held ones alone

    server.gate("a").open();
    EXPECT_EQ(a.read_reply().body, "held");
    EXPECT_EQ(c.read_reply().body, "now");  // a, idle once answered, made room for it
    EXPECT_TRUE(a.closed_by_server());
    server.gate("b").open();
    EXPECT_EQ(b.read_reply().body, "held");
}

// A listener that ends, with a request held in its route and a connection accepted while there was no
// room for it, closes both, and what each had lives no longer than the loop it was on.
TEST(ConnectionLimitsTest, AnEndedListenerClosesAHeldConnectionAndOneWaitingForRoom) {
    BridgeClient held, waiting;
    {
        Listener server({.max_connections = 1});
        held.connect(server.port());
        held.send(get("/hold/a"));
        ASSERT_TRUE(wait_until([&] { return server.gate("a").entered() == 1; }));
        waiting.connect(server.port());
        waiting.send(get("/now"));
    }
    EXPECT_TRUE(held.closed_by_server());
    EXPECT_TRUE(waiting.closed_by_server());
}

// The listener and the connections it accepts close when the process starts another program, so that
// no child (the desktop's WebKit processes) holds the port or a peer's connection.
TEST(ConnectionLimitsTest, TheListenerAndItsConnectionsAreClosedOnExec) {
    Listener server({.max_connections = 4});
    BridgeClient client(server.port());
    client.send(get("/hold/a"));
    ASSERT_TRUE(wait_until([&] { return server.gate("a").entered() == 1; }));

    int on_port = 0, kept_on_exec = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
        if (ntohs(local.sin_port) != server.port()) continue;  // the client's end has a port of its own
        ++on_port;
        if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) ++kept_on_exec;
    }
    EXPECT_EQ(on_port, 2);  // the listener and the accepted connection
    EXPECT_EQ(kept_on_exec, 0);
    server.gate("a").open();
    EXPECT_EQ(client.read_reply().body, "held");
}

TEST(ConnectionLimitsTest, APeerIsClosedWhenItsDeadlinePasses) {
    const ConnectionLimits short_idle{.request_time = 1h, .idle_time = 100ms};
    const ConnectionLimits short_request{.request_time = 300ms, .idle_time = 1h};
    struct Case {
        const char* name;
        ConnectionLimits limits;
        std::function<void(BridgeClient&)> act;
    };
    const Case cases[] = {
        {"silent from its accept", short_idle, [](BridgeClient&) {}},
        {"silent after an answer", short_idle,
         [](BridgeClient& client) { EXPECT_EQ(client.exchange(get("/now")).body, "now"); }},
        {"a head that never ends", short_request,
         [](BridgeClient& client) { client.send("GET /now HTTP/1.1\r\nHost: x\r\n"); }},
        {"a body that never ends", short_request,
         [](BridgeClient& client) { client.send("POST /now HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345"); }},
        {"a head trickled a byte at a time", short_request,
         [](BridgeClient& client) {
             client.send("GET /now HTTP/1.1\r\nHost: x\r\nX-Pad: ");
             auto guard = std::chrono::steady_clock::now() + hang_guard;
             while (!client.closed_by_server_within(20ms) && std::chrono::steady_clock::now() < guard) client.send("a");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Listener server(c.limits);
        BridgeClient client(server.port());
        c.act(client);
        EXPECT_TRUE(client.closed_by_server());
    }
}

TEST(ConnectionLimitsTest, TheWorkBehindARequestHasNoTimeLimit) {
    Listener server({.request_time = 100ms, .idle_time = 1h});
    BridgeClient held(server.port());
    held.send(get("/hold/a"));
    ASSERT_TRUE(wait_until([&] { return server.gate("a").entered() == 1; }));
    // A head started after the held request, closed at its deadline: the held one has run longer.
    BridgeClient late(server.port());
    late.send("GET /now HTTP/1.1\r\n");
    EXPECT_TRUE(late.closed_by_server());

    server.gate("a").open();
    EXPECT_EQ(held.read_reply().body, "held");
}

TEST(ConnectionLimitsTest, AnAnswerThePeerDoesNotTakeIsGivenUpAtTheDeadlineAndItsRoomFreed) {
    Listener server({.max_connections = 1, .request_time = 300ms, .idle_time = 1h});
    BridgeClient stalled;
    stalled.limit_receive_buffer(4096);
    stalled.connect(server.port());
    stalled.send(get("/big"));  // and never reads: its connection stays busy while the answer is written
    ASSERT_TRUE(wait_until([&] { return server.routed().size() == 1; }));

    BridgeClient next(server.port());
    EXPECT_EQ(next.exchange(get("/now")).body, "now");
    auto reply = stalled.read_reply();
    EXPECT_LT(reply.body.size(), big_answer_size);
}

}  // namespace
}  // namespace quorvane::test
