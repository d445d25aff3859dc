#include "commands/ssh_cmds.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commands/command_texts.hpp"
#include "common/program_environment.hpp"
#include "common/text_pattern.hpp"
#include "net/url.hpp"

namespace quorvane {

namespace {

bool is_letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool all_bytes(std::string_view text, std::string_view extra) {
    for (char c : text) {
        if (!is_letter_or_digit(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool is_ip_address(std::string_view text) {
    // inet_pton reads up to a NUL: a text with one inside would be judged by its first part only.
    if (text.find('\0') != std::string_view::npos) return false;
    std::string copy(text);
    unsigned char address[16];
    return inet_pton(AF_INET, copy.c_str(), address) == 1 || inet_pton(AF_INET6, copy.c_str(), address) == 1;
}

bool is_valid_username(std::string_view name) {
    return !name.empty() && name.size() <= 256 && name.front() != '-' && all_bytes(name, "$-.@\\_");
}

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int high = hex(text[i + 1]), low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string_view without_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

bool is_valid_jump_host(std::string_view jump_host) {
    if (jump_host.empty()) return true;
    if (!all_bytes(jump_host, "._-@\\$[]:")) return false;
    auto url = parse_url("ssh://" + std::string(jump_host));
    if (!url || !url->password.empty()) return false;
    // The parser percent-encodes a backslash of the user name; the rule reads the name itself, as the page does.
    if (!url->username.empty()) {
        auto user = percent_decoded(url->username);
        if (!user || !is_valid_username(*user)) return false;
    }
    if (!url->host || url->host->empty()) return false;
    // An IPv6 literal keeps its brackets in the URL; the host rule takes the address alone.
    if (!is_valid_ssh_host(without_brackets(*url->host))) return false;
    return !url->port || *url->port != 0;
}

std::unexpected<std::string> invalid() { return std::unexpected(std::string(command_texts::invalid_ssh_connection)); }

// Emulators by program name, in the order they are looked for, with the options that run a program with
// its arguments as separate elements (and keep the window open after it ends, where they have one).
struct KnownTerminal {
    std::string_view name;
    std::vector<std::string> prefix;
};

const std::vector<KnownTerminal>& known_terminals() {
    static const std::vector<KnownTerminal> table = {
        {"gnome-terminal", {"--"}}, {"konsole", {"--hold", "-e"}}, {"xfce4-terminal", {"--hold", "-x"}},
        {"mate-terminal", {"-x"}},  {"terminator", {"-x"}},        {"alacritty", {"--hold", "-e"}},
        {"kitty", {"--hold"}},      {"foot", {"--hold"}},          {"urxvt", {"-hold", "-e"}},
        {"xterm", {"-hold", "-e"}},
    };
    return table;
}

const KnownTerminal* known_terminal(std::string_view name) {
    for (const auto& terminal : known_terminals())
        if (terminal.name == name) return &terminal;
    return nullptr;
}

// What the alternatives link points at. Debian's wrappers ("gnome-terminal.wrapper") join "-e" words into
// one command line; the real program beside them is run with its own options instead. A target of
// another name follows Debian's rule for x-terminal-emulator: "-e" and the program with its arguments.
TerminalCommand resolved_terminal(const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(link, error);
    if (error) target = link;
    std::string name = target.filename().string();
    constexpr std::string_view wrapper = ".wrapper";
    if (name.ends_with(wrapper)) {
        std::string real = name.substr(0, name.size() - wrapper.size());
        auto beside = target.parent_path() / real;
        if (const KnownTerminal* known = known_terminal(real); known && access(beside.c_str(), X_OK) == 0)
            return {beside, known->prefix};
    }
    if (const KnownTerminal* known = known_terminal(name)) return {target, known->prefix};
    return {target, {"-e"}};
}

}  // namespace

bool is_valid_ssh_host(std::string_view host) {
    if (is_ip_address(host)) return true;
    return !host.empty() && host.size() <= 253 && host.front() != '-' && host.front() != '.' && all_bytes(host, "-._");
}

std::expected<void, std::string> validate_ssh_connection(const SshConnection& connection) {
    if (!is_valid_ssh_host(connection.host)) return invalid();
    if (!is_valid_username(connection.username)) return invalid();
    if (connection.port == 0) return invalid();
    if (!is_valid_jump_host(connection.jump_host)) return invalid();
    return {};
}

std::vector<std::string> ssh_arguments(const SshConnection& connection) {
    std::vector<std::string> argv{"-l", connection.username, "-p", std::to_string(connection.port)};
    if (!connection.jump_host.empty()) {
        argv.push_back("-J");
        argv.push_back(connection.jump_host);
    }
    argv.push_back("--");
    argv.push_back(connection.host);
    return argv;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_variable) {
    std::size_t start = 0;
    while (start <= path_variable.size()) {
        std::size_t end = path_variable.find(':', start);
        if (end == std::string_view::npos) end = path_variable.size();
        std::string_view folder = path_variable.substr(start, end - start);
        start = end + 1;
        // An empty entry or a relative one would depend on the client's working folder.
        if (folder.empty() || folder.front() != '/') continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<TerminalCommand> find_terminal(std::string_view path_variable) {
    if (auto link = find_on_path("x-terminal-emulator", path_variable)) return resolved_terminal(*link);
    for (const auto& terminal : known_terminals()) {
        if (auto program = find_on_path(terminal.name, path_variable))
            return TerminalCommand{*program, terminal.prefix};
    }
    return std::nullopt;
}

std::expected<void, std::string> start_detached(const std::vector<std::string>& argv) {
    // Everything the children need is made before fork: between fork and exec only async-signal-safe calls.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ProgramEnvironment environment;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return std::unexpected(std::string(std::strerror(error)));
    }
    if (child == 0) {
        // The middle process: a session of its own, then the terminal as its child, then gone at once, so
        // that the terminal is re-parented and reaped by the system.
        setsid();
        pid_t terminal = fork();
        if (terminal == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) {
                dup2(null, 0);
                if (null != 0) close(null);
            }
            // Nothing of the client (bridge socket, bus connection, vault file) reaches the terminal.
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            execve(args[0], args.data(), environment.data());
            int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        if (terminal < 0) {
            int error = errno;
            (void)!write(report[1], &error, sizeof error);
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Closed by exec (success) or after the error number was written.
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) return std::unexpected(std::string(std::strerror(error)));
    return {};
}

std::expected<void, std::string> launch_ssh_terminal(const SshConnection& connection) {
    const char* path = std::getenv("PATH");
    std::string_view path_variable = path ? path : "";
    auto ssh = find_on_path("ssh", path_variable);
    if (!ssh) return std::unexpected(std::string(command_texts::ssh_client_missing));
    auto terminal = find_terminal(path_variable);
    if (!terminal) return std::unexpected(std::string(command_texts::no_terminal));
    if (auto valid = validate_ssh_connection(connection); !valid) return valid;
    std::vector<std::string> argv{terminal->program.string()};
    argv.insert(argv.end(), terminal->prefix.begin(), terminal->prefix.end());
    argv.push_back(ssh->string());
    auto arguments = ssh_arguments(connection);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (auto started = start_detached(argv); !started)
        return std::unexpected(fill_text(command_texts::cannot_open_terminal, {started.error()}));
    return {};
}

CommandResult open_ssh(const SharedVaultStore& state, const std::string& profile_id, const SshConnection& connection) {
    auto known = read_with_unlocked_store(state, [&](const VaultStore& store) -> std::expected<void, std::string> {
        if (auto profile = require_profile(store, profile_id); !profile) return std::unexpected(profile.error().text());
        return {};
    });
    if (!known) return std::unexpected(std::move(known.error()));
    if (auto valid = validate_ssh_connection(connection); !valid) return std::unexpected(std::move(valid.error()));
    if (auto launched = launch_ssh_terminal(connection); !launched) return std::unexpected(std::move(launched.error()));
    return json::JsonValue(nullptr);
}

}  // namespace quorvane
