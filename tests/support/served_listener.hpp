#pragma once
// The HTTP side's listener served for a test: bound to 127.0.0.1 at a free port, its serving coroutine on
// a context of its own run by a few threads. Destroyed, it stops that context and shuts it down, so the
// serving coroutine goes (its event loops and workers with it, which call the planner until then): a
// fixture declares it after the state its planner uses, which then outlives every call.
//
//   ServedListener served([this](const HttpHead& head) { return plan(head); }, limits);
//   BridgeClient client(served.port());

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/http_server.hpp"

namespace quorvane::test {

class ServedListener {
public:
    explicit ServedListener(RequestPlanner planner, ConnectionLimits limits = {}, unsigned loops = 4,
                            WorkerPools pools = {}) {
        auto listener = HttpListener::bind_loopback(io_.get_executor(), 0);
        if (!listener) throw std::runtime_error(listener.error());
        port_ = listener->port();
        listener_.emplace(std::move(*listener));
        boost::asio::co_spawn(io_, listener_->serve(std::move(planner), limits, loops, pools), boost::asio::detached);
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~ServedListener() {
        work_.reset();
        io_.stop();
        for (auto& thread : threads_) thread.join();
        io_.shutdown();
    }
    ServedListener(const ServedListener&) = delete;
    ServedListener& operator=(const ServedListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    // An io_context whose shutdown can be called before its destructor calls it again.
    struct Context : boost::asio::io_context {
        using boost::asio::execution_context::shutdown;
    };
    Context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
    std::optional<HttpListener> listener_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
};

// One value made in place per name: the fixture's holds and gates, which can be neither copied nor moved,
// fixed before the listener starts.
template <class Value>
std::map<std::string, Value> value_per_name(std::initializer_list<std::string_view> names) {
    std::map<std::string, Value> values;
    for (auto name : names) values[std::string(name)];
    return values;
}

}  // namespace quorvane::test
