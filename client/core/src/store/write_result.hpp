#pragma once
// After a remote write the cached contour is refreshed from a new snapshot within the session's refresh
// limit (5 s), and the reply tells the page in "cache_synced" whether that worked; a failed refresh never
// fails the write. Also the full synchronisation of one remote profile.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "store/command_frame.hpp"
#include "sync/session.hpp"

namespace quorvane {

// The node's reply (any value that is not an object becomes {"saved": true}) with "cache_synced" set.
// The session is the one that made the write, holding the token it ended with.
boost::asio::awaitable<json::JsonValue> finish_remote_write(SharedVaultStore state, std::string profile_id,
                                                            const ApiSession& session, json::JsonValue reply);

// A whole snapshot stored as the profile's contour after checking that the profile is still there with the
// session's pin; the session's token is copied into it. A failure leaves the store as it was.
boost::asio::awaitable<std::expected<void, std::string>> refresh_contour_after_write(SharedVaultStore state,
                                                                                     std::string profile_id,
                                                                                     const ApiSession& session);

// {"changed": …, "revision": …}: a snapshot newer than the cached revision, or the cached revision when the
// node answers not modified; the check time moves either way.
boost::asio::awaitable<CommandResult> sync_profile_contour(SharedVaultStore state, std::string profile_id,
                                                           SessionLimits limits = {});

}  // namespace quorvane
