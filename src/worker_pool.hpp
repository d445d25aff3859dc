#pragma once
// The asynchronous runtime's worker pool as the dispatcher and the start-up see it.

#include <functional>

namespace quorvane {

class WorkerPool {
public:
    virtual ~WorkerPool() = default;
    // Runs the job on one of the pool's threads; never waits for it.
    virtual void post(std::move_only_function<void()> job) = 0;
};

}  // namespace quorvane
