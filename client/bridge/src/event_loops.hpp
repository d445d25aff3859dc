#pragma once
// The listener's own event loops and the workers of its two pools, each run by one thread: a connection
// lives on one loop from its accept to its close, and the work behind one of its requests on one worker
// from its start to its answer, so neither needs a strand; the only hops between threads hand a request's
// work to its worker and its answer back. The first loop also runs the accept loop. When they end, every
// loop and worker is stopped and its thread joined, then every one is shut down (what waits there
// destroyed) before any is destroyed: what one's work holds may belong to another (the socket an accept
// prepares, a connection waiting for its request's work), and it must find that one's services still there.
// A coroutine's frame is destroyed through its own loop: one let go by another's shutdown (a connection
// whose request's work waited on a worker) is destroyed only with its loop, after the loops before it, so
// what a connection holds to the end (the table of connections included) holds nothing of another loop.
// Included by the listener (http_server.cpp) and the connections (http_connection.cpp).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/wipe.hpp"
#include "http_server.hpp"

namespace quorvane {

class EventLoops {
public:
    // A worker given to one request's work, counted among its work in progress until the turn goes. The
    // count is shared: a turn may go with its connection's frame after the worker's loop has been
    // destroyed.
    class WorkerTurn {
    public:
        WorkerTurn(boost::asio::any_io_executor executor, std::shared_ptr<std::atomic<unsigned>> in_progress)
            : executor_(std::move(executor)), in_progress_(std::move(in_progress)) {
            in_progress_->fetch_add(1);
        }
        WorkerTurn(WorkerTurn&& other) noexcept = default;
        WorkerTurn& operator=(WorkerTurn&&) = delete;
        ~WorkerTurn() {
            if (in_progress_) in_progress_->fetch_sub(1);
        }
        const boost::asio::any_io_executor& executor() const { return executor_; }

    private:
        boost::asio::any_io_executor executor_;
        std::shared_ptr<std::atomic<unsigned>> in_progress_;
    };

    explicit EventLoops(unsigned count, WorkerPools pools = {}) {
        add(loops_, std::max(count, 1u), false);
        add(reads_, pools.reads, true);
        add(writes_, pools.writes, true);
    }
    ~EventLoops() {
        for (auto* group : {&loops_, &reads_, &writes_}) {
            for (auto& loop : *group) {
                loop->work.reset();
                loop->context.stop();
            }
        }
        for (auto& thread : threads_) thread.join();
        for (auto* group : {&loops_, &reads_, &writes_}) {
            for (auto& loop : *group) loop->context.shutdown();
        }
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

    // The worker of the place's pool with the fewest requests' work in progress; none for the
    // connection's own loop or a pool without workers. Called from any loop.
    std::optional<WorkerTurn> worker_for(WorkPlace place) {
        const auto& pool = place == WorkPlace::read_pool ? reads_ : writes_;
        if (place == WorkPlace::connection_loop || pool.empty()) return std::nullopt;
        auto least_busy = std::min_element(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
            return a->in_progress->load(std::memory_order_relaxed) < b->in_progress->load(std::memory_order_relaxed);
        });
        return WorkerTurn((*least_busy)->context.get_executor(), (*least_busy)->in_progress);
    }

    // Lets `held` go on a worker of the read pool rather than on the calling loop: the last hold on a large
    // value (a whole view of the store behind a shared answer body) frees it for as long as that takes.
    // Goes here when the pool has no workers.
    void release_on_worker(std::shared_ptr<const void> held) {
        auto worker = worker_for(WorkPlace::read_pool);
        if (!worker) return;
        boost::asio::post(worker->executor(), [held = std::move(held)]() mutable { held.reset(); });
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
        // A worker's requests whose work has not ended.
        std::shared_ptr<std::atomic<unsigned>> in_progress = std::make_shared<std::atomic<unsigned>>(0);
    };
    using Group = std::vector<std::unique_ptr<Loop>>;

    // A worker's stack is wiped after each of its jobs: the routes' work reads and writes secrets there.
    void add(Group& group, unsigned count, bool wipes_stack) {
        for (unsigned i = 0; i < count; ++i) {
            group.push_back(std::make_unique<Loop>());
            threads_.emplace_back([&context = group.back()->context, wipes_stack] {
                if (wipes_stack) {
                    run_wiping_stack(context);
                } else {
                    context.run();
                }
            });
        }
    }

    Group loops_;
    Group reads_;
    Group writes_;
    std::vector<std::thread> threads_;
    std::size_t next_ = 0;
};

}  // namespace quorvane
