#pragma once
// The steps around a node call made for a stored profile: open a session from the profile under the store
// lock, and before anything comes back into the store, prove that the profile is still the one the session
// was opened for. Also the cached site list and credentials for when the node cannot be asked, and the
// contour refresh after a write. The texts are shown to the user as they are.

#include "json/json_value.hpp"
#include "records/snapshot.hpp"
#include "sync/session.hpp"
#include "vault/vault_store.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvane {

struct RemoteSession {
    Profile profile;  // as stored when the session was opened
    ApiSession session;
};

// These four run on a store the caller has locked.
// "Разблокируйте Desktop", "Узел не найден", "Нужен серверный узел", "Подключите узел заново", "Не удалось
// подключить узел", checked in this order.
std::expected<RemoteSession, std::string> open_remote_session(const VaultStore& store, std::string_view profile_id,
                                                              SessionLimits limits = {});
// "Разблокируйте Desktop", "Узел удалён", "Профиль изменился; повторите выбор узла" (server URL, user name
// or pinned fingerprint differ; name, kind, token and password do not count).
std::expected<void, std::string> ensure_profile_unchanged(const Profile& copy, const VaultStore& store);
// {"can_transfer":false,"can_write":false,"cached":true,"scope":"personal","sites":[…200 at most],"total":n}
std::expected<json::JsonValue, std::string> list_cached_sites(const Profile& copy, const VaultStore& store,
                                                              std::size_t offset);
// {"password":…,"username":…} of the first cached site with the id; "Нет кэша узла", "Сайт не найден".
std::expected<json::JsonValue, std::string> cached_site_credentials(const Profile& copy, const VaultStore& store,
                                                                    std::int64_t site_id);

// Takes the store lock ("Хранилище занято" when broken), checks the profile, copies the session's token
// into it and stores the snapshot with the profile's pinned fingerprint; a failure leaves the store as it was.
std::expected<void, std::string> apply_snapshot_to_contour(const RemoteSession& remote, const SharedVaultStore& store,
                                                           Snapshot snapshot);

// A whole snapshot within the session's refresh limit (5 s), applied to the contour; true exactly when it
// was stored. The remote session must outlive the operation.
boost::asio::awaitable<bool> refresh_contour_after_session_write(const RemoteSession& remote, SharedVaultStore store);
boost::asio::awaitable<bool> refresh_contour_for_bridge(const RemoteSession& remote, SharedVaultStore store);

}  // namespace quorvane
