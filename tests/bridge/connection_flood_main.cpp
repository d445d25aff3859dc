// A process that holds many connections to a server on 127.0.0.1: idle ones that send nothing and
// trickling ones that start a request head and add a byte to it now and then, never finishing it. Its own
// open-file limit is raised to the hard limit, so that only the server's process feels the connections.
//
//   bridge_connection_flood PORT IDLE TRICKLING
//
// Prints "held N" (N: the connections made) once all are connected, then trickles until its standard
// input reaches its end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends without waiting; a connection the server closed just takes no more.
void send_now(int fd, std::string_view bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

// True once standard input has reached its end, waiting at most `milliseconds` for it.
bool input_ended(int milliseconds) {
    pollfd input{0, POLLIN, 0};
    if (::poll(&input, 1, milliseconds) <= 0) return false;
    char byte;
    return ::read(0, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT IDLE TRICKLING\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int idle = std::atoi(argv[2]);
    const int trickling = std::atoi(argv[3]);

    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    std::vector<int> idle_fds, trickling_fds;
    for (int i = 0; i < idle; ++i) {
        if (int fd = connect_loopback(port); fd >= 0) idle_fds.push_back(fd);
    }
    for (int i = 0; i < trickling; ++i) {
        if (int fd = connect_loopback(port); fd >= 0) {
            send_now(fd, "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ");
            trickling_fds.push_back(fd);
        }
    }
    std::printf("held %zu\n", idle_fds.size() + trickling_fds.size());
    std::fflush(stdout);

    while (!input_ended(50)) {
        for (int fd : trickling_fds) send_now(fd, "a");
    }
    return 0;
}
