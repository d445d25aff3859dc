/*
 * Builds a node session from a stored profile in three layers, each calling the one before: the
 * profile alone, then the unlocked check and the lookup by id, then the store lock. The first
 * failure stops the chain and comes back as text. Apart from these, run_command_task drives an
 * asynchronous command body to its result.
 */
#include "store/remote_session.hpp"

#include "store/store_texts.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace quorvane {

std::string ProfileSessionError::text() const {
    if (kind == Kind::client) return client_text;
    return std::string(store_texts::no_saved_session);
}

std::expected<ApiSession, ProfileSessionError> profile_session(const Profile& profile, const SessionLimits& limits) {
    // The token is required even when a password is saved; the password only adds credentials to a
    // session that has a token.
    if (!profile.token) return std::unexpected(ProfileSessionError{});
    std::optional<SavedCredentials> credentials;
    if (profile.password) credentials = SavedCredentials{profile.server_url, profile.username, *profile.password};
    auto session =
        new_api_session(profile.server_url, *profile.token, profile.fingerprint, std::move(credentials), limits);
    if (!session)
        return std::unexpected(ProfileSessionError{ProfileSessionError::Kind::client, session.error().text()});
    return std::move(*session);
}

std::expected<ApiSession, std::string> session_for_profile(const VaultStore& store, std::string_view profile_id,
                                                           const SessionLimits& limits) {
    if (auto unlocked = ensure_unlocked(store); !unlocked) return fail_with(unlocked.error());
    auto profile = require_profile(store, profile_id);
    if (!profile) return fail_with(profile.error());
    auto session = profile_session(*profile, limits);
    if (!session) return fail_with(session.error());
    return std::move(*session);
}

std::expected<ApiSession, std::string> open_profile_session(const SharedVaultStore& state, std::string_view profile_id,
                                                            const SessionLimits& limits) {
    // The guard lives until the return, so the lock covers the check, the lookup and the building
    // of the session.
    auto guard = read_store(state);
    if (!guard) return std::unexpected(std::move(guard.error()));
    return session_for_profile(**guard, profile_id, limits);
}

CommandResult run_command_task(boost::asio::awaitable<CommandResult> body) {
    boost::asio::io_context loop;
    auto result = boost::asio::co_spawn(loop, std::move(body), boost::asio::use_future);
    // The loop has no other thread, so it must run before the future is asked; get() first would
    // wait forever. An exception thrown by the body comes out of get().
    loop.run();
    return result.get();
}

}  // namespace quorvane
