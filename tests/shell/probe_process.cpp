/*
 * Starts a child process with pipes on its standard input and output, and exchanges lines of text
 * with it. The constructor sets up the environment, arguments and descriptors. Output then
 * collects in one buffer, from which whole lines are cut and searched for the wanted JSON object.
 * The exit status can be collected from the system only once, so the two methods that ask for it
 * share a stored copy, which the destructor also consults. Two free functions read whole files and
 * list processes from /proc.
 */
#include "shell/probe_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace quorvane::test {

namespace {

// Bounds one read_line or wait_exit call. A report call that skips lines gets a fresh minute for
// each line it reads.
constexpr auto hang_guard = std::chrono::seconds(60);

}  // namespace

ProbeProcess::ProbeProcess(const std::string& program, const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& stderr_file, const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value.empty()) merged.erase(name);
        else merged[name] = value;
    }
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : merged) env_texts.push_back(name + "=" + value);
    // Holds pointers into env_texts, which must be complete by now: growing it later could move
    // the strings.
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps these descriptors out of the child, which gets only the copies on 0 and
    // 1. Holding the write end of its own input, it would never see end of file.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    // With the parent's copy of the write end left open, read_line would not see end of file when
    // the child ends.
    close(out_pipe[1]);
    stdin_fd_ = in_pipe[1];
    stdout_fd_ = out_pipe[0];
}

ProbeProcess::~ProbeProcess() {
    // Once the status has been collected, the system may give the pid to another process, so no
    // signal is sent then.
    if (pid_ > 0 && !exit_code_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::optional<std::string> ProbeProcess::read_line() {
    auto deadline = std::chrono::steady_clock::now() + hang_guard;
    for (;;) {
        // One read may bring several lines: after "a\nb\nc", two calls return "a" and "b" without
        // reading, and "c" waits for its newline.
        auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wait{stdout_fd_, POLLIN, 0};
        // A closed pipe also wakes poll; the read below then returns 0 and ends the wait.
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t got = read(stdout_fd_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

json::JsonValue ProbeProcess::report(const std::string& step) {
    while (auto line = read_line()) {
        auto value = json::JsonValue::parse(*line, nullptr, false);
        if (value.is_object() && value.value("step", "") == step) return value;
    }
    return nullptr;
}

void ProbeProcess::send(const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] auto written = write(stdin_fd_, text.data(), text.size());
}

std::optional<int> ProbeProcess::wait_exit() {
    if (exit_code_) return exit_code_;
    auto deadline = std::chrono::steady_clock::now() + hang_guard;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A death by signal becomes 128 plus its number: SIGKILL, 9, gives 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

bool ProbeProcess::running() {
    if (exit_code_) return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs. A status collected here is kept for a later
    // wait_exit.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// A file that cannot be opened gives an empty string.
std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<ProcessEntry> running_processes() {
    std::vector<ProcessEntry> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        // Names that are not numbers, such as "self", convert to 0 and are skipped.
        if (pid <= 0) continue;
        // "pid (name) state parent ...": the name may hold spaces and parentheses, so it ends at the last ')'.
        const std::string stat = read_text_file(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        // A process that ended after it was listed leaves no text to parse.
        if (open == std::string::npos || close == std::string::npos) continue;
        int parent = 0;
        // Skips ") " to reach the state: "42 (a) b) S 7" gives parent 7 and the name "a) b".
        std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent);
        processes.push_back({pid, parent, stat.substr(open + 1, close - open - 1)});
    }
    return processes;
}

}  // namespace quorvane::test
