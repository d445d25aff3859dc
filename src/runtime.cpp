#include "runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

#include "common/wipe.hpp"

namespace quorvane {

namespace asio = boost::asio;

struct Runtime::State {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
};

Runtime::Runtime(unsigned threads) : state_(std::make_unique<State>()) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        workers_.emplace_back([context = &state_->context] { context->run(); });
}

Runtime::~Runtime() {
    state_->work.reset();
    state_->context.stop();
    for (auto& worker : workers_) worker.join();
}

void Runtime::post(std::move_only_function<void()> job) {
    // asio wants copyable handlers; the job lives in a shared box until it runs once.
    auto box = std::make_shared<std::move_only_function<void()>>(std::move(job));
    // The stack below the job is wiped when it ends: a command handles its secrets there.
    asio::post(state_->context, [box] {
        WipeStackOnExit wipe_stack;
        (*box)();
    });
}

asio::io_context& Runtime::io_context() { return state_->context; }

unsigned Runtime::default_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace quorvane
