#pragma once
// The asynchronous runtime: one io_context run by a pool of worker threads for the whole process.
// Asynchronous commands and the browser bridge run on it; nothing stops it before the process ends.

#include <memory>
#include <thread>
#include <vector>

#include "worker_pool.hpp"

namespace boost::asio {
class io_context;
}

namespace quorvane {

class Runtime final : public WorkerPool {
public:
    // Starts `threads` workers (at least one).
    explicit Runtime(unsigned threads);
    ~Runtime() override;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void post(std::move_only_function<void()> job) override;
    boost::asio::io_context& io_context();

    // One worker per core, at least two.
    static unsigned default_threads();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<std::thread> workers_;
};

}  // namespace quorvane
