#pragma once
// A test bridge served in a child process (child_process.hpp) tells the parent what it needs: the port,
// the token, and the folder to remove once the child is killed (its harness is never destroyed).
//
//   fork_server([](int out) { static test::BridgeHarness harness; ...; tell_served_bridge(out, harness); });
//   ServedBridge bridge = read_served_bridge(child.pipe_in);

#include <cstddef>
#include <cstdint>
#include <string>

#include "child_process.hpp"
#include "support/bridge_harness.hpp"

namespace quorvane::bench {

struct ServedBridge {
    std::uint16_t port = 0;
    std::string token;
    std::string folder;
};

inline void tell_served_bridge(int out, const test::BridgeHarness& harness) {
    std::uint16_t port = harness.port();
    std::string token = harness.token();
    std::string folder = harness.data_dir().parent_path().string();
    std::size_t token_size = token.size(), folder_size = folder.size();
    write_exactly(out, &port, sizeof port);
    write_exactly(out, &token_size, sizeof token_size);
    write_exactly(out, token.data(), token.size());
    write_exactly(out, &folder_size, sizeof folder_size);
    write_exactly(out, folder.data(), folder.size());
}

inline ServedBridge read_served_bridge(int in) {
    ServedBridge bridge;
    std::size_t size = 0;
    read_exactly(in, &bridge.port, sizeof bridge.port);
    read_exactly(in, &size, sizeof size);
    bridge.token.resize(size);
    read_exactly(in, bridge.token.data(), size);
    read_exactly(in, &size, sizeof size);
    bridge.folder.resize(size);
    read_exactly(in, bridge.folder.data(), size);
    return bridge;
}

}  // namespace quorvane::bench
