#pragma once
// A user's own web logins kept on the node outside the project tree. These operations use the site
// session (a copy of the profile's identity checked again before anything read is used). The two reading
// ones fall back to the cached contour when the node cannot be reached; the changing ones never do.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/site_records.hpp"
#include "api/timed_call.hpp"
#include "store/command_frame.hpp"
#include "sync/site_session.hpp"

namespace quorvane {

struct SiteLimits {
    SessionLimits session;
    CallLimits call;  // 30 s for each node call
};

// Takes the store lock ("vault is busy: …") and opens the session ("Разблокируйте Desktop", "Узел не
// найден", "Нужен серверный узел", "Подключите узел заново", "Не удалось подключить узел").
std::expected<RemoteSession, std::string> open_site_session(const SharedVaultStore& state, std::string_view profile_id,
                                                            const SessionLimits& limits = {});

// The node's page {"can_transfer", "can_write", "scope", "sites", "total"}; offline the cached page with
// "cached": true and no passwords.
boost::asio::awaitable<CommandResult> list_personal_sites(SharedVaultStore state, std::string profile_id,
                                                          std::uint64_t offset, SiteLimits limits = {});
// The node's reply unchanged; offline {"password", "username"} from the cache.
boost::asio::awaitable<CommandResult> personal_site_credentials(SharedVaultStore state, std::string profile_id,
                                                                std::int64_t site_id, SiteLimits limits = {});
// {"cache_synced": …, "saved": true} after the node took the change.
boost::asio::awaitable<CommandResult> update_personal_site(SharedVaultStore state, std::string profile_id,
                                                           std::int64_t site_id, EditSite edit, SiteLimits limits = {});
boost::asio::awaitable<CommandResult> transfer_personal_site(SharedVaultStore state, std::string profile_id,
                                                             std::int64_t site_id, TransferSite transfer,
                                                             SiteLimits limits = {});
boost::asio::awaitable<CommandResult> delete_personal_site(SharedVaultStore state, std::string profile_id,
                                                           std::int64_t site_id, SiteLimits limits = {});

// Under the store lock: the session's profile must still be the one it was opened for.
std::expected<void, std::string> check_profile_unchanged(const SharedVaultStore& state, const RemoteSession& remote);

}  // namespace quorvane
