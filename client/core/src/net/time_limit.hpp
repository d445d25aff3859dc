#pragma once
// Runs one asynchronous operation under a time limit. On expiry the operation is cancelled at whatever it
// awaits (its sockets close as its frame unwinds) and the result is empty. A result that is ready when
// the limit falls due wins: the expiry waits one turn of the event loop before it counts.
//
//   auto reply = co_await within(send_api_request(session, "GET", path, {}), std::chrono::seconds(30));
//   if (!reply) { /* expired */ }
//
// Both branches run on the caller's executor: on a pool of several threads, start the whole operation on a
// strand (co_spawn(make_strand(pool), …)), so that the cancellation never races the operation's own I/O.
// (Spawning onto a strand here instead would trip Boost 1.81's co_spawn, whose cancellation handler can
// outlive the spawned work.)

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <variant>

namespace quorvane {

namespace time_limit_detail {

inline boost::asio::awaitable<void> expiry(std::chrono::steady_clock::duration limit) {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, limit);
    auto [error] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) co_return;  // cancelled because the work finished
    // One more turn, so that a result already on its way is taken.
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
}

template <class T>
boost::asio::awaitable<std::variant<T, std::monostate>> race(boost::asio::awaitable<T> work,
                                                             std::chrono::steady_clock::duration limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    co_return co_await (std::move(work) || expiry(limit));
}

}  // namespace time_limit_detail

template <class T>
boost::asio::awaitable<std::optional<T>> within(boost::asio::awaitable<T> work,
                                                std::chrono::steady_clock::duration limit) {
    auto raced = time_limit_detail::race(std::move(work), limit);
    auto outcome = co_await std::move(raced);
    if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
    co_return std::nullopt;
}

}  // namespace quorvane
