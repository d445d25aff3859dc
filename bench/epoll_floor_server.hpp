#pragma once
// The floor a loopback HTTP server can reach on this machine: plain epoll, one thread per epoll set, no
// parsing beyond finding the end of each request head, and the same answer bytes for every request on a
// keep-alive connection. Benchmarks serve the same load from it and from the bridge.
//
//   EpollFloorServer floor(answer_bytes, 4);   // listening on 127.0.0.1 at floor.port()
//   ... load ...
//   (stops and joins its threads when destroyed)

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::bench {

class EpollFloorServer {
public:
    // Answers every request (a head without body) with `answer`, on `threads` threads.
    EpollFloorServer(std::string answer, int threads);
    ~EpollFloorServer();
    EpollFloorServer(const EpollFloorServer&) = delete;
    EpollFloorServer& operator=(const EpollFloorServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void serve(int epoll_fd);

    std::string answer_;
    int listener_ = -1;
    int stop_event_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> epolls_;
    std::vector<std::thread> threads_;
};

}  // namespace quorvane::bench
