#pragma once
// Runs one asynchronous operation to its end on a fresh event loop of the calling thread:
//   auto fingerprint = run_awaitable(capture_server_fingerprint(server.url()));

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace quorvane::test {

template <class T>
T run_awaitable(boost::asio::awaitable<T> work) {
    boost::asio::io_context io;
    auto result = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
    io.run();
    return result.get();
}

}  // namespace quorvane::test
