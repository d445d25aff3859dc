/*
 * Answers each request head that arrives on a loopback connection with one fixed run of bytes,
 * from threads that each run serve on an epoll set of their own. The constructor binds the
 * listener, puts it and a shared stop event into every set and starts the threads. A connection
 * stays with the thread that accepted it, so its unread bytes need no lock. The destructor raises
 * the stop event, joins the threads and only then closes the descriptors.
 */
#include "epoll_floor_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace quorvane::bench {
namespace {

struct Peer {
    std::string unread;  // the start of a head not yet complete
};

void close_peer(int epoll_fd, int fd, std::unordered_map<int, Peer>& peers) {
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    // The kernel may give the closed number to the next connection; a leftover entry would make
    // emplace keep the old unread bytes. The Peer is destroyed here, so the caller's iterator is
    // invalid afterwards.
    peers.erase(fd);
}

// Reads what has arrived and answers each complete head; false when the peer is gone.
bool answer_arrived(int fd, Peer& peer, const std::string& answer, std::string& out) {
    char chunk[16 * 1024];
    for (;;) {
        ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count == 0) return false;
        if (count < 0) break;  // EAGAIN: all read
        peer.unread.append(chunk, static_cast<std::size_t>(count));
    }
    out.clear();
    std::size_t start = 0;
    // One pass can hold several pipelined heads and part of another: "A\r\n\r\nB\r\n\r\nC" has
    // ends at 1 and 6, start finishes at 10, two answers are queued and the erase below leaves
    // "C".
    for (std::size_t end; (end = peer.unread.find("\r\n\r\n", start)) != std::string::npos; start = end + 4) {
        out += answer;
    }
    peer.unread.erase(0, start);
    std::string_view rest = out;
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written <= 0) return false;  // the load's answers fit the socket buffer
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

EpollFloorServer::EpollFloorServer(std::string answer, int threads) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    // The port in the bound address was 0, so the kernel picked a free one; getsockname filled it
    // in.
    port_ = ntohs(address.sin_port);
    stop_event_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (int i = 0; i < threads; ++i) {
        int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        // The listener is in every set; EPOLLEXCLUSIVE keeps one new connection from waking all
        // the waiting threads.
        epoll_event listen_event{.events = EPOLLIN | EPOLLEXCLUSIVE, .data = {.fd = listener_}};
        epoll_event stop{.events = EPOLLIN, .data = {.fd = stop_event_}};
        ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listener_, &listen_event);
        ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, stop_event_, &stop);
        epolls_.push_back(epoll_fd);
        threads_.emplace_back([this, epoll_fd] { serve(epoll_fd); });
    }
}

EpollFloorServer::~EpollFloorServer() {
    std::uint64_t one = 1;
    // No thread reads the counter, so the level-triggered event stays readable and this single
    // write stops them all.
    if (::write(stop_event_, &one, sizeof one) != sizeof one) std::abort();
    for (auto& thread : threads_) thread.join();
    for (int epoll_fd : epolls_) ::close(epoll_fd);
    ::close(stop_event_);
    ::close(listener_);
}

void EpollFloorServer::serve(int epoll_fd) {
    std::unordered_map<int, Peer> peers;
    std::string out;
    epoll_event events[64];
    for (;;) {
        // On an error, such as a signal, the result is -1, the loop below does nothing and the
        // wait starts again.
        int ready = ::epoll_wait(epoll_fd, events, 64, -1);
        for (int i = 0; i < ready; ++i) {
            int fd = events[i].data.fd;
            if (fd == stop_event_) {
                for (auto& [peer_fd, peer] : peers) ::close(peer_fd);
                return;
            }
            if (fd == listener_) {
                int accepted;
                // The listener does not block, so this takes all queued connections and ends when
                // none is left, even if another thread took them first.
                while ((accepted = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    int on = 1;
                    ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    epoll_event event{.events = EPOLLIN | EPOLLRDHUP, .data = {.fd = accepted}};
                    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, accepted, &event);
                    peers.emplace(accepted, Peer{});
                }
                continue;
            }
            auto peer = peers.find(fd);
            if (peer == peers.end()) continue;
            if (!answer_arrived(fd, peer->second, answer_, out)) close_peer(epoll_fd, fd, peers);
        }
    }
}

}  // namespace quorvane::bench
