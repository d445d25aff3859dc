#pragma once
// The process's limit on open files. The usual soft limit of 1,024 exists for programs that still use
// select(); this one polls (GLib, Asio's epoll), and its vault, its node connections and the bridge's
// loopback connections share the one budget, so at start-up it takes what the hard limit allows.

#include <expected>
#include <string>

namespace quorvane {

// Raises the soft limit on open files to the hard limit; "cannot raise the open file limit: " and the
// system's reason when it cannot.
std::expected<void, std::string> raise_open_file_limit();

}  // namespace quorvane
