#include "link_launcher.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/program_environment.hpp"

namespace quorvane {

std::expected<void, std::string> spawn_link_opener(const std::string& program, const std::string& link) {
    std::string program_argument = program;
    std::string link_argument = link;
    char* argv[] = {program_argument.data(), link_argument.data(), nullptr};
    ProgramEnvironment environment;
    pid_t child = 0;
    int failed = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environment.data());
    if (failed != 0) return std::unexpected(program + ": " + std::strerror(failed));
    // The opener hands the link on and ends; waiting for it elsewhere keeps it from lingering as a zombie.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

LinkLauncher desktop_link_launcher() {
    return [](const std::string& link) { return spawn_link_opener("xdg-open", link); };
}

}  // namespace quorvane
