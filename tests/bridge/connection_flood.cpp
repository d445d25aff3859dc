/*
 * Spawns the flooding program with pipes on its standard input and output, then blocks until it
 * reports its count. The input pipe's write end stays open for the object's lifetime, and closing
 * it ends the child, which the destructor then reaps. A failed pipe or spawn leaves the count at
 * -1.
 */
#include "connection_flood.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace quorvane::test {
namespace {

// "held N" from the child's output; a minute is a guard against a hung child, never a measurement.
int read_held(int fd) {
    std::string line;
    pollfd output{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (::poll(&output, 1, 60'000) <= 0) return -1;
        char chunk[64];
        ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) return -1;
        line.append(chunk, static_cast<std::size_t>(count));
    }
    if (!line.starts_with("held ")) return -1;
    // For "held 1100\n" this parses "1100\n", and stoi stops at the newline.
    return std::stoi(line.substr(5));
}

}  // namespace

ConnectionFlood::ConnectionFlood(std::uint16_t port, FloodSize size) {
    std::vector<std::string> texts{QUORVANE_CONNECTION_FLOOD, std::to_string(port), std::to_string(size.idle),
                                   std::to_string(size.trickling)};
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2];
    // Without close-on-exec the child would inherit the write end of its own input, never see end
    // of file, and leave the destructor waiting.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    input_fd_ = in_pipe[1];
    // The parent's copy of the write end is already closed, so a child that dies early ends this
    // read at once.
    if (pid_ > 0) held_ = read_held(out_pipe[0]);
    ::close(out_pipe[0]);
}

ConnectionFlood::~ConnectionFlood() {
    if (input_fd_ >= 0) ::close(input_fd_);  // the child's cue to end
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

}  // namespace quorvane::test
