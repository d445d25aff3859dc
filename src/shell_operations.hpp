#pragma once
// The shell's own operations ("plugin:…" names) behind the access list of the configuration: the
// page may call "plugin:app|version", "plugin:resources|close", "plugin:updater|check" and
// "plugin:updater|download_and_install"; every other shell operation is refused.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "command_dispatch.hpp"

namespace quorvane {

// Objects the shell holds for the page under a numeric handle ("rid").
class ResourceTable {
public:
    std::uint32_t add(std::shared_ptr<void> resource);
    std::shared_ptr<void> get(std::uint32_t rid) const;
    // Fails with "resource id {rid} is invalid" for a handle that names nothing.
    std::expected<void, std::string> close(std::uint32_t rid);

private:
    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, std::shared_ptr<void>> resources_;
};

inline constexpr std::string_view shell_operation_prefix = "plugin:";

bool is_shell_operation(std::string_view name);
// On the access list (for window "main", pages of the application only).
bool shell_operation_allowed(std::string_view name);

// Answers one shell operation. Outside the access list: "Command {} not allowed by ACL"; on the
// list but not offered by this build: "Command {} not found".
CommandResult run_shell_operation(std::string_view name, const Payload& payload, ResourceTable& resources);

}  // namespace quorvane
