#include "shell_operations.hpp"

#include <array>
#include <limits>

#include "app_config.hpp"

namespace quorvane {

namespace {

constexpr std::array<std::string_view, 4> access_list = {
    "plugin:app|version",
    "plugin:resources|close",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
};

CommandResult close_resource(std::string_view name, const Payload& payload, ResourceTable& resources) {
    auto rid = read_argument<args::Integer>(payload, name, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (*rid < 0 || *rid > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected("resource id " + std::to_string(*rid) + " is invalid");
    auto closed = resources.close(static_cast<std::uint32_t>(*rid));
    if (!closed) return std::unexpected(closed.error());
    return JsonValue(nullptr);
}

}  // namespace

std::uint32_t ResourceTable::add(std::shared_ptr<void> resource) {
    std::lock_guard lock(mutex_);
    std::uint32_t rid = next_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
}

std::shared_ptr<void> ResourceTable::get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : it->second;
}

std::expected<void, std::string> ResourceTable::close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    if (resources_.erase(rid) == 0) return std::unexpected("resource id " + std::to_string(rid) + " is invalid");
    return {};
}

bool is_shell_operation(std::string_view name) { return name.starts_with(shell_operation_prefix); }

bool shell_operation_allowed(std::string_view name) {
    for (auto allowed : access_list)
        if (allowed == name) return true;
    return false;
}

CommandResult run_shell_operation(std::string_view name, const Payload& payload, ResourceTable& resources) {
    if (!shell_operation_allowed(name)) return std::unexpected(command_not_allowed_text(name));
    if (name == "plugin:app|version") return JsonValue(std::string(product_version));
    if (name == "plugin:resources|close") return close_resource(name, payload, resources);
    // The updater's operations come with the self-updater.
    return std::unexpected(command_not_found_text(name));
}

}  // namespace quorvane
