/*
 * Saves a batch of generated passwords to the node, or deletes one saved item by its id. Both
 * commands take a session first, make one node call with it, and go on to finish_remote_write only
 * when that call succeeded; an earlier failure returns its own error.
 */
#include "store/generated_password_history.hpp"

#include "api/client_generated_passwords.hpp"
#include "store/remote_session.hpp"
#include "store/write_result.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {
namespace {

// The store is reached only inside the callback, and the session comes out by value, so the node
// call can be awaited afterwards. The local-profile test runs first, which gives such a profile
// its own message instead of a session error.
std::expected<ApiSession, std::string> remote_only_session(const SharedVaultStore& state, const std::string& profile_id,
                                                           const SessionLimits& limits) {
    return read_with_unlocked_store(state, [&](const VaultStore& store) -> std::expected<ApiSession, std::string> {
        if (is_local_profile(store, profile_id)) return std::unexpected(std::string(sync_texts::server_node_required));
        return session_for_profile(store, profile_id, limits);
    });
}

json::JsonValue saved_reply() { return json::JsonValue{{"saved", true}}; }

}  // namespace

// The parameters are taken by value because the coroutine may resume after the caller's arguments
// are gone.
boost::asio::awaitable<CommandResult> save_generated_password_history(SharedVaultStore state, std::string profile_id,
                                                                      NewGeneratedPasswords passwords,
                                                                      GeneratedPasswordLimits limits) {
    auto session = remote_only_session(state, profile_id, limits.session);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto saved = co_await api_save_generated_passwords(*session, passwords, limits.call);
    if (!saved) co_return fail_with(saved.error());
    // state and profile_id are moved at their last use; the session stays in the coroutine's frame
    // until the awaited step ends.
    co_return co_await finish_remote_write(std::move(state), std::move(profile_id), *session, saved_reply());
}

boost::asio::awaitable<CommandResult> delete_generated_password_history_item(SharedVaultStore state,
                                                                             std::string profile_id, std::int64_t id,
                                                                             GeneratedPasswordLimits limits) {
    auto session = remote_only_session(state, profile_id, limits.session);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto deleted = co_await api_delete_generated_password(*session, id, limits.call);
    if (!deleted) co_return fail_with(deleted.error());
    co_return co_await finish_remote_write(std::move(state), std::move(profile_id), *session, saved_reply());
}

}  // namespace quorvane
