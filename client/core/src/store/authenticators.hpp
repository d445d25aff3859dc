#pragma once
// One-time-code generators the user keeps on the node: created and deleted through the authenticator
// session (which first proves that the node offers personal codes in the one format the client computes),
// a deleted one dropped from the cache at once, and the current codes computed from the cache alone.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/client_authenticators.hpp"
#include "store/command_frame.hpp"
#include "store/personal_sites.hpp"

namespace quorvane {

// Takes the store lock ("Хранилище занято" when broken), checks the profile is unchanged, removes every
// cached authenticator with the id (none is no failure) and saves the vault; a failed save puts the
// contour back and answers the vault's text. "Нет кэша узла" without a contour.
std::expected<void, std::string> remove_cached_authenticator(const SharedVaultStore& state, const RemoteSession& remote,
                                                             std::int64_t id);

// {"now": the second, "records": the profile's codes at it} on a locked, unlocked store; "Узел не найден",
// "Проверьте системное время", or the text of an undecodable secret of any profile.
CommandResult profile_authenticator_codes(const VaultStore& store, std::string_view profile_id, Timestamp now);

// {"cache_synced": …, "record": the node's authenticator, "saved": true}.
boost::asio::awaitable<CommandResult> create_authenticator(SharedVaultStore state, std::string profile_id,
                                                           NewAuthenticator input, SiteLimits limits = {});
// {"cache_removed": …, "cache_synced": …, "deleted": true}.
boost::asio::awaitable<CommandResult> remove_authenticator(SharedVaultStore state, std::string profile_id,
                                                           std::int64_t id, SiteLimits limits = {});

}  // namespace quorvane
