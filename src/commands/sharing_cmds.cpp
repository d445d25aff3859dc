/*
 * Runs the sharing commands, nearly all of them through with_session. Each such command packs its
 * arguments into a small lambda that makes one api call; with_session adds the conversion of the
 * result and hands the whole to run_sharing_call, which supplies the session. run_command_task
 * then turns the asynchronous task into the plain CommandResult the caller gets. entry_secret is
 * the exception and goes straight to read_entry_secret. No state is kept here between calls.
 */
#include "commands/sharing_cmds.hpp"

#include "api/client_sharing.hpp"
#include "store/remote_session.hpp"
#include "store/sharing_access.hpp"

namespace quorvane {
namespace {

using boost::asio::awaitable;

// Runs one node call; `call` makes it with the session and answers its result.
template <class Call>
CommandResult with_session(const SharedVaultStore& state, const std::string& profile_id, const SessionLimits& limits,
                           Call call) {
    // The coroutine reaches `call` through this closure and holds no copy of its own, so the
    // SharingCall must stay alive until the coroutine has finished.
    SharingCall wrapped = [call = std::move(call)](const ApiSession& session) -> awaitable<CommandResult> {
        // The awaited type differs from one api call to the next, hence `auto`; a new command
        // needs a result type that sharing_reply accepts.
        auto result = co_await call(session);
        co_return sharing_reply(result);
    };
    return run_command_task(run_sharing_call(state, profile_id, std::move(wrapped), limits));
}

}  // namespace

// Skips with_session and sharing_reply: the task from read_entry_secret already yields what
// run_command_task needs.
CommandResult entry_secret(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                           const SessionLimits& limits) {
    return run_command_task(read_entry_secret(state, profile_id, entry_id, limits));
}

// Unlike entry_secret, this read is an ordinary api call and takes the common path through
// with_session.
CommandResult resource_private_data(const SharedVaultStore& state, const std::string& profile_id,
                                    std::int64_t resource_id, const SessionLimits& limits) {
    // Capturing by value copies the arguments into the lambda, which runs later inside a
    // coroutine; here and in the commands below, strings taken by reference are copied too.
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_resource_private_data(s, resource_id); });
}

CommandResult entry_grants(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                           const SessionLimits& limits) {
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_list_entry_grants(s, entry_id); });
}

// The expiry is handed on as optional text, neither parsed nor compared with the clock here, so a
// malformed date is not caught at this level.
CommandResult put_entry_grant(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                              std::int64_t user_id, const std::optional<std::string>& expires_at,
                              const SessionLimits& limits) {
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_put_entry_grant(s, entry_id, user_id, expires_at); });
}

// An entry grant is addressed by entry and user together, with no grant id, unlike
// delete_scope_grant.
CommandResult delete_entry_grant(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                                 std::int64_t user_id, const SessionLimits& limits) {
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_delete_entry_grant(s, entry_id, user_id); });
}

CommandResult access_teams(const SharedVaultStore& state, const std::string& profile_id, const SessionLimits& limits) {
    // Nothing to capture, since the session alone determines the request.
    return with_session(state, profile_id, limits, [](const ApiSession& s) { return api_list_access_teams(s); });
}

// One command serves both with and without a team id; the optional is passed on unchanged, and
// name and role go along in either case.
CommandResult save_access_team(const SharedVaultStore& state, const std::string& profile_id,
                               std::optional<std::int64_t> team_id, const std::string& name, const std::string& role,
                               const SessionLimits& limits) {
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_save_access_team(s, team_id, name, role); });
}

CommandResult delete_access_team(const SharedVaultStore& state, const std::string& profile_id, std::int64_t team_id,
                                 const SessionLimits& limits) {
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_delete_access_team(s, team_id); });
}

// Adding and removing a member share this call, and `include` alone tells them apart.
CommandResult set_access_team_user(const SharedVaultStore& state, const std::string& profile_id, std::int64_t team_id,
                                   std::int64_t user_id, bool include, const SessionLimits& limits) {
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_set_access_team_user(s, team_id, user_id, include); });
}

CommandResult share_recipients(const SharedVaultStore& state, const std::string& profile_id,
                               const SessionLimits& limits) {
    return with_session(state, profile_id, limits, [](const ApiSession& s) { return api_list_share_recipients(s); });
}

// The scope is the pair of kind and id. The kind is passed on as text without being checked here,
// so the same id under another kind names another scope.
CommandResult scope_grants(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                           std::int64_t id, const SessionLimits& limits) {
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_list_scope_grants(s, kind, id); });
}

// Two kind and id pairs travel side by side: the first names what is shared, the second who
// receives it. Both ids are plain integers, so the compiler will not notice if they are swapped.
CommandResult put_scope_grant(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                              std::int64_t id, const std::string& recipient_kind, std::int64_t recipient_id,
                              const std::optional<std::string>& expires_at, const SessionLimits& limits) {
    return with_session(state, profile_id, limits, [=](const ApiSession& s) {
        // This makes a create call, whereas put_entry_grant uses a put call.
        return api_create_scope_grant(s, kind, id, recipient_kind, recipient_id, expires_at);
    });
}

// Takes the grant's own id in addition to its scope, not the recipient's.
CommandResult delete_scope_grant(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                                 std::int64_t id, std::int64_t grant_id, const SessionLimits& limits) {
    return with_session(state, profile_id, limits,
                        [=](const ApiSession& s) { return api_delete_scope_grant(s, kind, id, grant_id); });
}

}  // namespace quorvane
