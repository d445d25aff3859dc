#pragma once
// The shell's own operations ("plugin:…" names) behind the access list of the configuration: the
// page may call "plugin:app|version", "plugin:resources|close", "plugin:updater|check" and
// "plugin:updater|download_and_install"; every other shell operation is refused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <typeinfo>

#include "app_config.hpp"
#include "command_dispatch.hpp"
#include "updater/updater.hpp"

namespace quorvane {

// Objects the shell holds for the page under a numeric handle ("rid").
class ResourceTable {
public:
    std::uint32_t add(std::shared_ptr<void> resource, const std::type_info& type = typeid(void));
    template <class T>
    std::uint32_t add(std::shared_ptr<T> resource) {
        return add(std::shared_ptr<void>(std::const_pointer_cast<std::remove_const_t<T>>(std::move(resource))),
                   typeid(T));
    }
    std::shared_ptr<void> get(std::uint32_t rid) const;
    // The object when the handle names one of type T, else nothing.
    template <class T>
    std::shared_ptr<T> get_as(std::uint32_t rid) const {
        auto [resource, type] = find(rid);
        return type != nullptr && *type == typeid(T) ? std::static_pointer_cast<T>(resource) : nullptr;
    }
    // Fails with "resource id {rid} is invalid" for a handle that names nothing.
    std::expected<void, std::string> close(std::uint32_t rid);

private:
    struct Held {
        std::shared_ptr<void> resource;
        const std::type_info* type;
    };
    std::pair<std::shared_ptr<void>, const std::type_info*> find(std::uint32_t rid) const;

    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, Held> resources_;
};

// What the updater's operations need of the shell.
struct UpdaterHost {
    UpdaterSettings settings;
    WorkerPool* pool = nullptr;
    // Sends one value to a callback the page registered; from any thread, delivered in call order.
    std::function<void(std::uint32_t callback, JsonValue value)> deliver;
    // Called once the answer to a successful install is on its way: ends the event loop and starts the
    // new program.
    std::function<void()> restart;
};

// A text naming a page channel: "__CHANNEL__:" and its callback id.
std::optional<std::uint32_t> read_channel(std::string_view text);

// The shell's operations with their state: the version the program reports, the page's resources and
// the updater.
class ShellOperations {
public:
    explicit ShellOperations(std::string version) : version_(std::move(version)) {}
    void enable_updater(UpdaterHost host) { updater_ = std::move(host); }
    ResourceTable& resources() { return resources_; }

    // Answers one operation through `respond`: at once, or for the updater's from a worker thread.
    void invoke(std::string_view name, const Payload& payload, Responder respond);

private:
    void check(std::string name, const Payload& payload, Responder respond);
    void download_and_install(std::string name, const Payload& payload, Responder respond);

    std::string version_;
    ResourceTable resources_;
    std::optional<UpdaterHost> updater_;
    std::shared_ptr<std::atomic<bool>> installing_ = std::make_shared<std::atomic<bool>>(false);
};

// "an update is already being installed"
inline constexpr std::string_view install_running_text = update_texts::install_running;

inline constexpr std::string_view shell_operation_prefix = "plugin:";

bool is_shell_operation(std::string_view name);
// On the access list (for window "main", pages of the application only).
bool shell_operation_allowed(std::string_view name);

// Answers one synchronous shell operation. Outside the access list: "Command {} not allowed by ACL"; on
// the list but not offered here (the updater's, which ShellOperations runs): "Command {} not found".
CommandResult run_shell_operation(std::string_view name, const Payload& payload, ResourceTable& resources,
                                  std::string_view version = product_version);

}  // namespace quorvane
