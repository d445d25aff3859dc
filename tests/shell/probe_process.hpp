#pragma once
// A program under test as a child process (the probe application, the web driver): its own environment,
// its reports read from standard output as JSON lines, lines written to its standard input, its standard
// error kept in a file.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json_value.hpp"

namespace quorvane::test {

class ProbeProcess {
public:
    // `environment` entries override the test's own; an empty value removes the variable.
    ProbeProcess(const std::string& program, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& stderr_file, const std::vector<std::string>& arguments = {});
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    // The next report whose "step" is `step`; earlier reports are skipped. Null when the process
    // ends or nothing comes for a minute (a hang guard, not a measurement).
    json::JsonValue report(const std::string& step);
    void send(const std::string& line);
    // The exit code once the process has ended; none if it is still running after a minute.
    std::optional<int> wait_exit();
    bool running();
    pid_t pid() const { return pid_; }

private:
    std::optional<std::string> read_line();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::string buffer_;
    std::optional<int> exit_code_;
};

std::string read_text_file(const std::filesystem::path& path);

// A process as /proc lists it: its id, its parent's, and its name (cut at 15 characters).
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
};
// Every process /proc lists now.
std::vector<ProcessEntry> running_processes();

}  // namespace quorvane::test
