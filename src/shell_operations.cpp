/*
 * Answers the page's "plugin:" operations. Once an updater is enabled, ShellOperations::invoke
 * hands the two updater operations to worker tasks; the rest go to run_shell_operation, which
 * checks the access list and answers at once. An update takes two calls that meet in the
 * ResourceTable: a check stores the release it found and gives the page a handle, and an install
 * takes that handle back, reports progress over a page channel and then answers. The table locks
 * itself because page calls and worker tasks both use it.
 */
#include "shell_operations.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "common/text_pattern.hpp"
#include "dispatch_texts.hpp"

namespace quorvane {

namespace {

constexpr std::array<std::string_view, 4> access_list = {
    "plugin:app|version",
    "plugin:resources|close",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
};

// An offer the page holds a handle to.
struct OfferedUpdate {
    std::shared_ptr<const UpdateRelease> release;
};

constexpr std::string_view channel_prefix = "__CHANNEL__:";
// When the page names no "timeout".
constexpr std::chrono::milliseconds default_check_limit = std::chrono::seconds(30);
constexpr std::chrono::milliseconds default_install_limit = std::chrono::minutes(10);

std::string invalid_resource_text(std::int64_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

std::expected<std::uint32_t, std::string> read_rid(std::string_view name, const Payload& payload) {
    // Checked as a signed number before the cast, so that -1 or 4294967296 is refused with its own
    // value in the text instead of wrapping round to some other handle.
    auto rid = read_argument<args::Integer>(payload, name, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (*rid < 0 || *rid > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(invalid_resource_text(*rid));
    return static_cast<std::uint32_t>(*rid);
}

CommandResult close_resource(std::string_view name, const Payload& payload, ResourceTable& resources) {
    auto rid = read_rid(name, payload);
    if (!rid) return std::unexpected(rid.error());
    auto closed = resources.close(*rid);
    if (!closed) return std::unexpected(closed.error());
    return JsonValue(nullptr);
}

// The page's "timeout" in milliseconds, else the default.
std::expected<std::chrono::milliseconds, std::string> read_limit(std::string_view name, const Payload& payload,
                                                                 std::chrono::milliseconds otherwise) {
    auto timeout = read_argument<args::Optional<args::Unsigned>>(payload, name, "timeout");
    if (!timeout) return std::unexpected(timeout.error());
    // A timeout of 0 counts as none given and takes the default.
    if (!*timeout || **timeout == 0) return otherwise;
    constexpr std::uint64_t longest = std::uint64_t{24} * 3600 * 1000;  // a day: no overflow in the clock's sums
    // Capped while still unsigned, so a huge value cannot turn negative in the signed
    // milliseconds: 90,000,000 becomes 86,400,000.
    return std::chrono::milliseconds(std::min<std::uint64_t>(**timeout, longest));
}

}  // namespace

std::uint32_t ResourceTable::add(std::shared_ptr<void> resource, const std::type_info& type) {
    std::lock_guard lock(mutex_);
    // Handles count up and a closed one is not put back, so a page still holding the handle of a
    // closed object does not reach the next object with it.
    std::uint32_t rid = next_++;
    resources_.emplace(rid, Held{std::move(resource), &type});
    return rid;
}

std::shared_ptr<void> ResourceTable::get(std::uint32_t rid) const { return find(rid).first; }

// Returns its own share of the object, taken under the lock, so the caller can go on using it
// after another thread closes the handle.
std::pair<std::shared_ptr<void>, const std::type_info*> ResourceTable::find(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    if (it == resources_.end()) return {nullptr, nullptr};
    return {it->second.resource, it->second.type};
}

std::expected<void, std::string> ResourceTable::close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    if (resources_.erase(rid) == 0) return std::unexpected(invalid_resource_text(rid));
    return {};
}

bool is_shell_operation(std::string_view name) { return name.starts_with(shell_operation_prefix); }

bool shell_operation_allowed(std::string_view name) {
    for (auto allowed : access_list)
        if (allowed == name) return true;
    return false;
}

CommandResult run_shell_operation(std::string_view name, const Payload& payload, ResourceTable& resources,
                                  std::string_view version) {
    // The list comes first, so a name outside it is refused as not allowed whether or not such an
    // operation exists.
    if (!shell_operation_allowed(name)) return std::unexpected(command_not_allowed_text(name));
    if (name == "plugin:app|version") return JsonValue(std::string(version));
    if (name == "plugin:resources|close") return close_resource(name, payload, resources);
    return std::unexpected(command_not_found_text(name));
}

std::optional<std::uint32_t> read_channel(std::string_view text) {
    if (!text.starts_with(channel_prefix)) return std::nullopt;
    text.remove_prefix(channel_prefix.size());
    std::uint32_t id = 0;
    // The number must fill the rest of the text: "__CHANNEL__:7" gives 7, while "__CHANNEL__:7x",
    // a minus sign or a value beyond 32 bits gives nothing.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return id;
}

void ShellOperations::invoke(std::string_view name, const Payload& payload, Responder respond) {
    // Without an updater both names fall through to run_shell_operation, which finds them on the
    // list but has no answer for them, and so reports them as not found.
    if (updater_ && name == "plugin:updater|check") return check(std::string(name), payload, std::move(respond));
    if (updater_ && name == "plugin:updater|download_and_install")
        return download_and_install(std::string(name), payload, std::move(respond));
    respond(run_shell_operation(name, payload, resources_, version_));
}

void ShellOperations::check(std::string name, const Payload& payload, Responder respond) {
    // The payload is only borrowed for this call, so its arguments are read here and the task gets
    // copies. The task also works through `this`, so the object has to live until it has run.
    auto limit = read_limit(name, payload, default_check_limit);
    if (!limit) return respond(std::unexpected(limit.error()));
    updater_->pool->post([this, limit = *limit, respond = std::move(respond)]() mutable {
        auto release = check_for_update(updater_->settings, limit);
        if (!release) return respond(std::unexpected(release.error()));
        // An empty result is no error: the page gets null and no handle is made.
        if (!*release) return respond(JsonValue(nullptr));
        auto rid = resources_.add(std::make_shared<const OfferedUpdate>(OfferedUpdate{*release}));
        respond(update_offer_json(**release, rid, version_));
    });
}

void ShellOperations::download_and_install(std::string name, const Payload& payload, Responder respond) {
    auto channel_text = read_argument<args::Text>(payload, name, "onEvent");
    if (!channel_text) return respond(std::unexpected(channel_text.error()));
    auto channel = read_channel(*channel_text);
    if (!channel) {
        return respond(std::unexpected(fill_text(dispatch_texts::invalid_args,
                                                 {"onEvent", name, "invalid channel value `" + *channel_text + "`"})));
    }
    auto rid = read_rid(name, payload);
    if (!rid) return respond(std::unexpected(rid.error()));
    auto limit = read_limit(name, payload, default_install_limit);
    if (!limit) return respond(std::unexpected(limit.error()));
    // A handle that names nothing and one that names another type of object both come back empty,
    // and get the same text.
    auto offer = resources_.get_as<const OfferedUpdate>(*rid);
    if (!offer) return respond(std::unexpected(invalid_resource_text(*rid)));
    // A share of its own keeps the release alive if the page closes the handle during the
    // download.
    std::shared_ptr<const UpdateRelease> release = offer->release;
    // Taken only after every argument has passed, so a refused call leaves the flag alone. The
    // exchange is atomic: of two calls at once, just one sees false and goes on.
    if (installing_->exchange(true)) return respond(std::unexpected(std::string(install_running_text)));

    updater_->pool->post([this, channel = *channel, release, limit = *limit, respond = std::move(respond)]() mutable {
        std::uint64_t index = 0;
        auto send = [&](JsonValue event) {
            updater_->deliver(channel, JsonValue{{"index", index++}, {"message", std::move(event)}});
        };
        auto installed = install_update(updater_->settings, *release, limit, send);
        // The end mark takes the next free index, after a failure too: after three events numbered
        // 0 to 2 it carries 3. It goes out before the answer.
        updater_->deliver(channel, JsonValue{{"index", index}, {"end", true}});
        if (!installed) {
            // Cleared before the error is answered, so the page can try again as soon as it hears
            // of it.
            installing_->store(false);  // after a success it stays set: the program is replaced once
            return respond(std::unexpected(installed.error()));
        }
        respond(JsonValue(nullptr));
        if (updater_->restart) updater_->restart();
    });
}

}  // namespace quorvane
