// Where the work behind a request runs, over real loopback connections to a listener with one event
// loop (two where a test says): work placed on a pool, held there as a long store section holds its
// thread, leaves the loop to its other connections and the other pool to its requests; pipelined
// requests are answered in order whatever their places; and a listener that ends while work runs or
// waits on a pool closes cleanly, whichever loop its connection is on. The tests wait for events, never
// for a time.

#include "bridge/http_server.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/held_work.hpp"
#include "support/served_listener.hpp"
#include "support/wait_until.hpp"

namespace quorvane::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A listener on `loops` event loops (one unless told) with the given pools. Paths: "/now" answers "now"
// on the loop; "/read/now" and "/write/now" answer their place's name on its pool; "/read/hold" and
// "/write/hold" block their worker on the place's hold, then answer "held"; "/read/wait" waits on its
// worker's loop (a timer that never rings) and is never answered.
class Listener {
public:
    explicit Listener(WorkerPools pools, unsigned loops = 1)
        : served_([this](const HttpHead& head) { return plan(head); }, {}, loops, pools) {}

    std::uint16_t port() const { return served_.port(); }
    Hold& hold(const std::string& place) { return holds_.at(place); }
    std::vector<std::string> routed() {
        std::lock_guard lock(mutex_);
        return routed_;
    }
    // The threads the answered requests' work ran on, by path.
    std::thread::id thread_of(const std::string& path) {
        std::lock_guard lock(mutex_);
        return threads_.at(path);
    }
    // Whether the loop of the worker that last held its place's work has been told to stop: from then on
    // that worker takes no more work once its hold opens.
    bool held_worker_stopped(const std::string& place) {
        std::lock_guard lock(mutex_);
        return held_on_.at(place)->stopped();
    }

private:
    RequestPlan plan(const HttpHead& head) {
        std::string path(head.path());
        {
            std::lock_guard lock(mutex_);
            routed_.push_back(path);
        }
        WorkPlace place = path.starts_with("/read/")    ? WorkPlace::read_pool
                          : path.starts_with("/write/") ? WorkPlace::write_pool
                                                        : WorkPlace::connection_loop;
        return {std::nullopt, 1024, [this, path](BodyRead) { return answer(path); }, place};
    }

    asio::awaitable<HttpAnswer> answer(std::string path) {
        {
            std::lock_guard lock(mutex_);
            threads_[path] = std::this_thread::get_id();
        }
        std::string place = path.substr(1, path.find('/', 1) - 1);
        if (path.ends_with("/hold")) {
            auto executor = co_await asio::this_coro::executor;
            {
                std::lock_guard lock(mutex_);
                held_on_[place] = &static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
            }
            holds_.at(place).pass();
            co_return HttpAnswer{200, {}, "held"};
        }
        if (path == "/read/wait") {
            asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
            co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        co_return HttpAnswer{200, {}, place};
    }

    std::map<std::string, Hold> holds_ = value_per_name<Hold>({"read", "write"});
    std::mutex mutex_;
    std::vector<std::string> routed_;
    std::map<std::string, std::thread::id> threads_;
    std::map<std::string, asio::io_context*> held_on_;
    // Last: it goes first, its loops and workers calling `plan` and `answer` until then.
    ServedListener served_;
};

std::string get(std::string_view path) { return request_text("GET", path, {}); }

TEST(WorkPlacesTest, WorkHeldOnAPoolLeavesTheLoopAndTheOtherPoolToTheirRequests) {
    struct Case {
        const char* held;
        const char* answered;
        const char* body;
    };
    const Case cases[] = {
        {"/read/hold", "/now", "now"},          // a listing being built: the status on the same loop
        {"/write/hold", "/now", "now"},         // a write saving the vault
        {"/write/hold", "/read/now", "read"},   // every write worker held: reads do not queue behind them
        {"/read/hold", "/read/now", "read"},    // a read worker held: the other one takes the next read
        {"/read/hold", "/write/now", "write"},  // and writes do not queue behind reads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " then " + c.answered);
        Listener server({.reads = 2, .writes = 1});
        BridgeClient held(server.port()), other(server.port());  // both on the one loop
        held.send(get(c.held));
        const std::string place = std::string(c.held).substr(1, std::string(c.held).find('/', 1) - 1);
        ASSERT_TRUE(server.hold(place).entered());

        EXPECT_EQ(other.exchange(get(c.answered)).body, c.body);
        EXPECT_NE(server.thread_of(c.answered), server.thread_of(c.held));
        server.hold(place).open();
        EXPECT_EQ(held.read_reply().body, "held");
    }
}

TEST(WorkPlacesTest, PipelinedRequestsAreAnsweredInOrderWhenTheFirstRunsOnAPool) {
    Listener server({.reads = 2, .writes = 1});
    BridgeClient client(server.port());
    client.send(get("/read/hold") + get("/now") + get("/write/now") + get("/read/now"));
    ASSERT_TRUE(server.hold("read").entered());
    // The next request is read only once the one before has been answered.
    EXPECT_EQ(server.routed(), std::vector<std::string>{"/read/hold"});

    server.hold("read").open();
    EXPECT_EQ(client.read_reply().body, "held");
    EXPECT_EQ(client.read_reply().body, "now");
    EXPECT_EQ(client.read_reply().body, "write");
    EXPECT_EQ(client.read_reply().body, "read");
    EXPECT_EQ(server.routed(), (std::vector<std::string>{"/read/hold", "/now", "/write/now", "/read/now"}));
}

// Work waiting on a worker goes with the listener; work running there is finished first (a thread is
// never cut), its answer then going nowhere. Either way the held connection is closed.
TEST(WorkPlacesTest, AListenerThatEndsWhileWorkRunsOrWaitsOnAPoolClosesItsConnections) {
    {
        BridgeClient waiting;
        {
            Listener server({.reads = 1, .writes = 1});
            waiting.connect(server.port());
            waiting.send(get("/read/wait"));
            ASSERT_TRUE(wait_until([&] { return server.routed().size() == 1; }));
        }
        EXPECT_TRUE(waiting.closed_by_server());
    }
    {
        BridgeClient running;
        std::optional<Listener> server;
        server.emplace(WorkerPools{.reads = 1, .writes = 1});
        running.connect(server->port());
        running.send(get("/write/hold"));
        ASSERT_TRUE(server->hold("write").entered());
        // Opened while the listener ends or just before: its work ends either way, then the listener.
        std::thread opener([&server] {
            std::this_thread::sleep_for(50ms);
            server->hold("write").open();
        });
        server.reset();
        opener.join();
        auto reply = running.read_reply();
        EXPECT_TRUE(reply.status == 0 || reply.body == "held");
        EXPECT_TRUE(running.closed_by_server());
    }
}

// What the connections share may last be held by a connection of the second loop, whose work is on a pool as
// the listener ends: its frame then goes only as that loop goes, after the first. Its work waits on its
// worker's loop, or waits unstarted behind the first connection's work, which holds the one read worker
// until the listener has stopped its loops.
TEST(WorkPlacesTest, AListenerThatEndsWhileWorkOfItsSecondLoopIsOnAPoolClosesItsConnections) {
    struct Case {
        const char* first;   // on the first loop
        const char* second;  // on the second loop, its work on the read pool as the listener ends
    };
    const Case cases[] = {
        {"/now", "/read/wait"},       // answered and idle; the second's work waits on its worker's loop
        {"/read/hold", "/read/now"},  // holds the read worker; the second's work waits behind it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        const bool holds = std::string_view(c.first).ends_with("/hold");
        BridgeClient first, second;
        std::optional<Listener> server;
        server.emplace(WorkerPools{.reads = 1, .writes = 1}, 2);
        Listener& listener = *server;
        first.connect(listener.port());
        if (holds) {
            first.send(get(c.first));
            ASSERT_TRUE(listener.hold("read").entered());
        } else {
            ASSERT_EQ(first.exchange(get(c.first)).body, "now");
        }
        second.connect(listener.port());  // accepted after the first: on the second loop
        second.send(get(c.second));
        EXPECT_TRUE(wait_until([&] { return listener.routed().size() == 2; }));

        std::thread ender([&server] { server.reset(); });
        if (holds) {
            // Opened once the read worker's loop is stopped: the second's work never starts.
            EXPECT_TRUE(wait_until([&] { return listener.held_worker_stopped("read"); }));
            listener.hold("read").open();
        }
        ender.join();
        EXPECT_TRUE(first.closed_by_server());
        EXPECT_TRUE(second.closed_by_server());
    }
}

}  // namespace
}  // namespace quorvane::test
