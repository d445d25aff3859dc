#pragma once
// The system's trusted root certificates, read from OpenSSL's default CA bundle.

#include <memory>
#include <string>
#include <vector>

#include "net/tls.hpp"

namespace quorvane {

struct RootBundle {
    RootStore roots;
    std::vector<std::string> notes;  // "System trust store: …" lines, without the line break
};

// Every certificate of a PEM bundle that OpenSSL can read; a failure to read the file, a broken
// block and a count of unusable certificates become notes.
RootBundle read_root_bundle(const std::string& path);

// OpenSSL's default CA bundle (here the ca-certificates files), read once per process; its notes go
// to standard error, one line each. Never fails: an empty store is a valid result.
std::shared_ptr<const RootStore> load_system_roots();

}  // namespace quorvane
