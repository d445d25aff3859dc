#pragma once
// A server run in a child process for a benchmark: the child writes what the parent needs (a port, a
// token) to a pipe, then waits to be killed; the parent reads it and measures from outside.
//
//   Child server = fork_server([](int out) { ...; write_exactly(out, &port, sizeof port); });
//   read_exactly(server.pipe_in, &port, sizeof port);
//   ... load ...
//   stop(server);

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace quorvane::bench {

struct Child {
    pid_t pid = -1;
    int pipe_in = -1;
};

// Runs `serve` in a child process that writes to the returned pipe and then waits to be killed.
template <class Serve>
Child fork_server(Serve serve) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    pid_t pid = ::fork();
    if (pid < 0) std::exit(1);
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a parent that is killed takes its servers with it
        ::close(fds[0]);
        serve(fds[1]);
        ::close(fds[1]);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    return Child{pid, fds[0]};
}

inline void read_exactly(int fd, void* data, std::size_t size) {
    if (::read(fd, data, size) != static_cast<ssize_t>(size)) std::exit(1);
}

inline void write_exactly(int fd, const void* data, std::size_t size) {
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) _exit(1);
}

inline void stop(Child& child) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.pipe_in);
}

}  // namespace quorvane::bench
