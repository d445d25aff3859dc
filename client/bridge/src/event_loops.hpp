#pragma once
// The listener's own event loops, each run by one thread: a connection lives on one loop from its accept
// to its close, so its steps never wait for another thread to wake and need no strand. The first loop
// also runs the accept loop. When they end, every loop is stopped and its thread joined, then every loop
// is shut down (what waits there destroyed) before any is destroyed: what one loop's work holds may
// belong to another (the socket an accept prepares, the table's wake), and it must find that loop's
// services still there.
// Included by the listener alone (http_server.cpp).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace quorvane {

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

    boost::asio::any_io_executor first() const { return loops_.front()->context.get_executor(); }
    // The loops in turn; called from the accept loop only.
    boost::asio::any_io_executor next() {
        auto executor = loops_[next_]->context.get_executor();
        next_ = (next_ + 1) % loops_.size();
        return executor;
    }

private:
    // An io_context whose shutdown can be called before its destructor calls it again.
    struct Context : boost::asio::io_context {
        using boost::asio::execution_context::shutdown;
        using boost::asio::io_context::io_context;
    };
    struct Loop {
        Context context{1};
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
            boost::asio::make_work_guard(context);
    };
    std::vector<std::unique_ptr<Loop>> loops_;
    std::vector<std::thread> threads_;
    std::size_t next_ = 0;
};

}  // namespace quorvane
