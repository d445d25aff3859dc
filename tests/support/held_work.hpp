#pragma once
// Work held on its thread, as a long store section would hold it, until the test opens the hold: for tests
// of what else is served while a worker is taken.
//
//   test::Hold hold;
//   ... work on another thread calls hold.pass() ...
//   ASSERT_TRUE(hold.entered());             // that work is on its thread, waiting
//   ...
//   hold.open();

#include <condition_variable>
#include <mutex>

#include "support/wait_until.hpp"

namespace quorvane::test {

class Hold {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether work has entered, waiting for it up to the hang guard.
    bool entered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, hang_guard, [&] { return entered_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

}  // namespace quorvane::test
