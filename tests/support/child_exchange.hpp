#pragma once
// One HTTP exchange with a server of this process, made from a forked child, so that the client's copies of
// what travels (a password sent, a password answered) are not this process's. The request is wiped here as
// soon as the child has its own. The child counts the secrets it is told of in the reply and writes a stand-in
// over each, then hands the reply back through a pipe: the reply's text can be compared here exactly without
// ever holding a secret.
//
//   auto exchanged = exchange_from_child(port, request, {{&secret, '#'}});
//   exchanged.reply         // "HTTP/1.1 200 OK\r\n…{\"password\":\"###…\"}"
//   exchanged.copies[0]     // how often the secret stood in the reply

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/wipe.hpp"
#include "support/secret_scan.hpp"

namespace quorvane::test {

struct HiddenSecret {
    const SplitSecret* secret;
    char stand_in;
};

struct ChildExchange {
    bool exchanged = false;           // the child connected, sent and read a reply
    std::string reply;                // head and body, each secret hidden
    std::vector<std::size_t> copies;  // per secret, in the order given
};

// The child makes only system calls and writes into a static buffer: this process has threads, and the child
// takes no lock they might have held.
inline ChildExchange exchange_from_child(std::uint16_t port, std::string& request,
                                         const std::vector<HiddenSecret>& secrets) {
    static char reply[256 * 1024];
    static std::uint32_t counts[64];
    ChildExchange result;
    int pipe_ends[2];
    if (secrets.size() > std::size(counts) || ::pipe(pipe_ends) != 0) {
        wipe(request);
        return result;
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        for (std::size_t sent = 0; sent < request.size();) {
            ssize_t count = ::write(fd, request.data() + sent, request.size() - sent);
            if (count <= 0) ::_exit(3);
            sent += std::size_t(count);
        }
        std::uint32_t filled = 0;
        while (filled < sizeof reply) {
            ssize_t count = ::read(fd, reply + filled, sizeof reply - filled);
            if (count <= 0) break;
            filled += std::uint32_t(count);
        }
        for (std::size_t i = 0; i < secrets.size(); ++i) {
            counts[i] = std::uint32_t(secrets[i].secret->hide_in(reply, filled, secrets[i].stand_in));
        }
        auto write_all = [&](const void* bytes, std::size_t length) {
            for (std::size_t done = 0; done < length;) {
                ssize_t count = ::write(pipe_ends[1], static_cast<const char*>(bytes) + done, length - done);
                if (count <= 0) ::_exit(4);
                done += std::size_t(count);
            }
        };
        write_all(counts, secrets.size() * sizeof counts[0]);
        write_all(&filled, sizeof filled);
        write_all(reply, filled);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    wipe(request);
    auto read_all = [&](void* bytes, std::size_t length) {
        for (std::size_t done = 0; done < length;) {
            ssize_t count = ::read(pipe_ends[0], static_cast<char*>(bytes) + done, length - done);
            if (count <= 0) return false;
            done += std::size_t(count);
        }
        return true;
    };
    std::vector<std::uint32_t> found(secrets.size());
    std::uint32_t length = 0;
    bool read = child > 0 && read_all(found.data(), found.size() * sizeof found[0]) && read_all(&length, sizeof length);
    if (read) {
        result.reply.resize(length);
        read = read_all(result.reply.data(), length);
    }
    ::close(pipe_ends[0]);
    int status = 0;
    const bool ended =
        child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.exchanged = read && ended;
    result.copies.assign(found.begin(), found.end());
    return result;
}

}  // namespace quorvane::test
