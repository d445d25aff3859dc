/*
 * Runs calls that need a node session and reads one entry's secrets from either kind of profile.
 * In both coroutines the store is visited first, yielding a session or a finished local answer,
 * and the network is awaited only afterwards. Secret records are wiped once the answer has been
 * built from them.
 */
#include "store/sharing_access.hpp"

#include "json/record_wipe.hpp"

#include <algorithm>

#include "api/client_sharing.hpp"
#include "store/remote_session.hpp"
#include "store/store_command_texts.hpp"

namespace quorvane {

// The session and the callback both live in the coroutine's frame, so they outlast the awaited
// call.
boost::asio::awaitable<CommandResult> run_sharing_call(SharedVaultStore state, std::string profile_id, SharingCall call,
                                                       SessionLimits limits) {
    // Called on the spot so that the guard dies with the lambda's scope. Held in the coroutine
    // body, it would stay locked during the network call.
    auto session = [&]() -> std::expected<ApiSession, std::string> {
        auto guard = read_store(state);
        if (!guard) return std::unexpected(std::move(guard.error()));
        return session_for_profile(**guard, profile_id, limits);
    }();
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return co_await call(*session);
}

std::expected<EntrySecret, StoreError> read_local_entry_secret(const VaultStore& store, std::string_view profile_id,
                                                               std::int64_t entry_id) {
    // Checked before the profile is looked at, so a locked vault gives the same error whatever the
    // profile or entry id.
    if (auto unlocked = ensure_unlocked(store); !unlocked) return std::unexpected(StoreError::vault(unlocked.error()));
    if (!is_local_profile(store, profile_id)) return std::unexpected(StoreError::not_local());
    const Contour* contour = find_contour(store, profile_id);
    // A local profile without a contour has no entries, so it gets the same answer as an unknown
    // entry id.
    const auto missing = StoreError::not_found(std::string(store_command_texts::account_noun));
    if (contour == nullptr) return std::unexpected(missing);
    const auto& entries = contour->snapshot.entries;
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == entry_id; });
    if (entry == entries.end()) return std::unexpected(missing);
    return EntrySecret{entry->password, entry->otp_secret, entry->note};
}

boost::asio::awaitable<CommandResult> read_entry_secret(SharedVaultStore state, std::string profile_id,
                                                        std::int64_t entry_id, SessionLimits limits) {
    // One lock for the kind check and either the local read or the session.
    auto road = with_unlocked_store(
        state, [&](VaultStore& store) -> std::expected<std::variant<json::JsonValue, ApiSession>, std::string> {
            if (is_local_profile(store, profile_id)) {
                auto secret = read_local_entry_secret(store, profile_id, entry_id);
                if (!secret) return std::unexpected(secret.error().text());
                auto answer = json::write_value(*secret);
                // Wiped after the answer is built from it; the answer itself still carries the
                // secret to the caller.
                json::wipe_texts(*secret);
                return answer;
            }
            auto session = session_for_profile(store, profile_id, limits);
            if (!session) return std::unexpected(std::move(session.error()));
            return std::move(*session);
        });
    if (!road) co_return std::unexpected(std::move(road.error()));
    if (auto* local = std::get_if<json::JsonValue>(&*road)) co_return std::move(*local);
    // Refers into road, which stays in the coroutine's frame while the node is asked.
    const ApiSession& session = std::get<ApiSession>(*road);
    auto secret = co_await api_entry_secret(session, entry_id);
    auto answer = sharing_reply(secret);
    if (secret) json::wipe_texts(*secret);  // the answer has its copy
    co_return answer;
}

}  // namespace quorvane
