#pragma once
// An SSH session in a terminal window: the connection's fields checked against strict character rules,
// then a terminal emulator found on the system started, detached, running the OpenSSH client with one
// argument per value (no shell, no quoting). The client neither waits for the terminal nor watches it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"
#include "store/command_frame.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

struct SshConnection {
    std::string host;
    std::string username;
    std::uint16_t port = 0;
    std::string jump_host;  // "[user@]host[:port]"; empty for none
};

// An IPv4 address in dotted-decimal form, an IPv6 address without brackets, or a name of 1 to 253
// letters, digits, "-", "." and "_" that starts with neither "-" nor ".".
bool is_valid_ssh_host(std::string_view host);

// "Invalid SSH host, username, port or jump host" for the first field that breaks its rule.
std::expected<void, std::string> validate_ssh_connection(const SshConnection& connection);

// The OpenSSH client's arguments: "-l", user, "-p", port, ("-J", jump host), "--", host.
std::vector<std::string> ssh_arguments(const SshConnection& connection);

// How a terminal emulator runs a program with its arguments.
struct TerminalCommand {
    std::filesystem::path program;
    std::vector<std::string> prefix;  // after the program, before the command's own argv
};

// The emulator: `x-terminal-emulator` on PATH resolved to its target, else the first emulator of a fixed
// table found on PATH; none when there is none. `path_variable` is the PATH as the call finds it.
std::optional<TerminalCommand> find_terminal(std::string_view path_variable);

// The first regular executable file of that name in the folders of `path_variable`.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_variable);

// Starts the program in a session of its own, detached (its exit is reaped by the system, never waited
// for); fails with the reason when it cannot be executed.
std::expected<void, std::string> start_detached(const std::vector<std::string>& argv);

// `ssh` and the terminal found on PATH, then the terminal started: "OpenSSH client is not installed",
// "no terminal emulator found", "Cannot open terminal: " and the reason.
std::expected<void, std::string> launch_ssh_terminal(const SshConnection& connection);

// The store lock, an unlocked vault and the profile ("vault is busy: …", "vault is locked", "profile {id}
// not found") before the fields are checked; then the terminal.
CommandResult open_ssh(const SharedVaultStore& state, const std::string& profile_id, const SshConnection& connection);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<SshConnection> {
    static constexpr std::string_view name = "SshConnection";
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{
        field<&SshConnection::host>("host"),
        field<&SshConnection::username>("username"),
        field<&SshConnection::port>("port"),
        field<&SshConnection::jump_host>("jumpHost"),
    };
};

}  // namespace quorvane::json
