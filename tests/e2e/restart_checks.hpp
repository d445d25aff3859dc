#pragma once
// What the self-update runs read of the processes and files around a restart: the process running a
// program file, its command line, the "first frame <ns>" lines the programs write with
// QUORVANE_REPORT_FIRST_FRAME=1, and a file's change time (a rename sets it) on the same realtime clock.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/probe_process.hpp"

namespace quorvane::test {

// The process whose executable is `program`, or nothing.
inline std::optional<pid_t> process_running(const std::filesystem::path& program) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && exe == program) return pid_t(std::atol(entry.path().filename().c_str()));
    }
    return std::nullopt;
}

// A process's command line, one element each.
inline std::vector<std::string> command_line(pid_t pid) {
    std::string text = read_text_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}

// The realtime-clock nanoseconds of each "first frame" line in the log, in order.
inline std::vector<long long> first_frames(const std::string& log) {
    std::vector<long long> frames;
    const std::string marker = "first frame ";
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        frames.push_back(std::atoll(log.c_str() + at + marker.size()));
    return frames;
}

// The file's status change time in realtime-clock nanoseconds, 0 when it cannot be read.
inline long long change_time_ns(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return static_cast<long long>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
}

}  // namespace quorvane::test
