#pragma once
// Who may see what on a node, and the secret data read from it: access teams, share recipients, scope and
// entry grants, an entry's secret and a resource's private data. Each is one node call with the profile's
// saved session (a local profile has none); nothing is cached, no reply carries "cache_synced". Only an
// entry's secret is also read from a local profile's contour.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "api/api_error.hpp"
#include "api/sharing_records.hpp"
#include "json/record_mapping.hpp"
#include "store/command_frame.hpp"
#include "store/store_error.hpp"
#include "sync/session.hpp"

namespace quorvane {

// One node call with a session: the call's value, or the ApiError's text.
using SharingCall = std::function<boost::asio::awaitable<CommandResult>(const ApiSession&)>;

// Takes the lock only to build the session ("нет сохранённой сессии — удалите контур и подключите заново"
// for a local profile), then makes the call.
boost::asio::awaitable<CommandResult> run_sharing_call(SharedVaultStore state, std::string profile_id, SharingCall call,
                                                       SessionLimits limits = {});

// Under the store lock: copies of the cached entry's password, one-time secret and note on a local profile;
// "это не локальный контур", "не найдено: account".
std::expected<EntrySecret, StoreError> read_local_entry_secret(const VaultStore& store, std::string_view profile_id,
                                                               std::int64_t entry_id);

// Local: the cached secret; otherwise the node's.
boost::asio::awaitable<CommandResult> read_entry_secret(SharedVaultStore state, std::string profile_id,
                                                        std::int64_t entry_id, SessionLimits limits = {});

// The call's record or list as JSON, null for a call without value, or its error's text.
template <class Value>
CommandResult sharing_reply(const std::expected<Value, ApiError>& result) {
    if (!result) return fail_with(result.error());
    if constexpr (std::is_void_v<Value>) {
        return json::JsonValue(nullptr);
    } else if constexpr (std::is_same_v<Value, json::JsonValue>) {
        return *result;
    } else {
        return json::write_value(*result);
    }
}

}  // namespace quorvane
