#pragma once
// What a shell command line prints on its standard output, read whole: tests comparing with a tool of the system
// (openssl, ldd, nm) or an independent script.

#include <cstdio>
#include <memory>
#include <string>

namespace quorvane::test {

inline std::string command_output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    if (pipe == nullptr) return output;
    char buffer[4096];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, read);
    return output;
}

}  // namespace quorvane::test
