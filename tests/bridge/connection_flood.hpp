#pragma once
// Many connections to a server on 127.0.0.1, held by a child process (so they count against the server's
// open files and not the test's): idle ones and ones that trickle a request head that never ends. They are
// let go when the flood ends.
//
//   ConnectionFlood flood(port, {.idle = 550, .trickling = 550});
//   ASSERT_EQ(flood.held(), 1100);

#include <sys/types.h>

#include <cstdint>

namespace quorvane::test {

struct FloodSize {
    int idle = 0;
    int trickling = 0;
};

class ConnectionFlood {
public:
    // Returns once the child has made its connections.
    ConnectionFlood(std::uint16_t port, FloodSize size);
    ~ConnectionFlood();
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // The connections the child made; -1 when it did not report.
    int held() const { return held_; }

private:
    pid_t pid_ = -1;
    int input_fd_ = -1;
    int held_ = -1;
};

}  // namespace quorvane::test
