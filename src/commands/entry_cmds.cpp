#include "commands/entry_cmds.hpp"

#include <algorithm>

#include "api/client_entries.hpp"
#include "store/local_contour.hpp"
#include "store/local_entries.hpp"
#include "store/remote_session.hpp"
#include "store/write_result.hpp"
#include "common/wipe.hpp"

namespace quorvane {
namespace {

std::optional<std::string> stored_updated_at(const VaultStore& store, const std::string& profile_id,
                                             std::int64_t entry_id) {
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::nullopt;
    const auto& entries = contour->snapshot.entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.id == entry_id; });
    if (it == entries.end()) return std::nullopt;
    return it->updated_at;
}

struct EntrySaveRequest {
    std::string profile_id;
    std::int64_t resource_id = 0;
    std::optional<std::int64_t> entry_id;
    std::optional<std::string> expected_updated_at;
    EntryFields fields;
};

CommandResult save_entry_locally(VaultStore& store, const EntrySaveRequest& request) {
    if (request.entry_id &&
        stored_updated_at(store, request.profile_id, *request.entry_id) != request.expected_updated_at) {
        return std::unexpected(std::string(stale_form_text));
    }
    auto saved = save_local_entry(store, request.profile_id, request.resource_id, request.entry_id, request.fields);
    if (!saved) return fail_with(saved.error());
    return local_write_result(store, request.profile_id);
}

boost::asio::awaitable<ApiResult> send_entry(const ApiSession& session, const EntrySaveRequest& request) {
    if (request.entry_id) {
        return api_update_entry(session, *request.entry_id, request.expected_updated_at, request.fields);
    }
    return api_create_entry(session, request.resource_id, request.fields);
}

boost::asio::awaitable<CommandResult> save_remote_entry(SharedVaultStore state, EntrySaveRequest request,
                                                        SessionLimits limits) {
    auto session = open_profile_session(state, request.profile_id, limits);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto reply = co_await send_entry(*session, request);
    if (!reply) co_return fail_with(reply.error());
    co_return co_await finish_remote_write(std::move(state), request.profile_id, *session, std::move(*reply));
}

// {"saved": true}: what a delete hands on, the node's reply being of no use.
json::JsonValue saved_reply() { return json::JsonValue{{"saved", true}}; }

boost::asio::awaitable<CommandResult> delete_remote_entry(SharedVaultStore state, std::string profile_id,
                                                          std::int64_t entry_id, SessionLimits limits) {
    auto session = open_profile_session(state, profile_id, limits);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto deleted = co_await api_delete_entry(*session, entry_id);
    if (!deleted) co_return fail_with(deleted.error());
    co_return co_await finish_remote_write(std::move(state), std::move(profile_id), *session, saved_reply());
}

}  // namespace

CommandResult save_entry(const SharedVaultStore& state, const std::string& profile_id, std::int64_t resource_id,
                         std::optional<std::int64_t> entry_id, std::optional<std::string> expected_updated_at,
                         EntryFields fields, const SessionLimits& limits) {
    EntrySaveRequest request{profile_id, resource_id, entry_id, std::move(expected_updated_at), std::move(fields)};
    WipeOnExit wipe_form_password(request.fields.account.password);
    WipeOnExit wipe_secret(request.fields.account.otp_secret);
    auto local = run_if_local(state, profile_id, [&](VaultStore& store) { return save_entry_locally(store, request); });
    if (!local) return std::unexpected(std::move(local.error()));
    if (*local) return std::move(**local);
    return run_command_task(save_remote_entry(state, request, limits));
}

CommandResult delete_entry(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                           const SessionLimits& limits) {
    auto local = run_if_local(state, profile_id, [&](VaultStore& store) -> CommandResult {
        if (auto deleted = delete_local_entry(store, profile_id, entry_id); !deleted) return fail_with(deleted.error());
        return local_write_result(store, profile_id);
    });
    if (!local) return std::unexpected(std::move(local.error()));
    if (*local) return std::move(**local);
    return run_command_task(delete_remote_entry(state, profile_id, entry_id, limits));
}

}  // namespace quorvane
