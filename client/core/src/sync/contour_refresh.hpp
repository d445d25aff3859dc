#pragma once
// The one refresh of a profile's contour after a write through a session: a whole snapshot under a time
// limit, then, under the store lock, the caller's check that the profile is still the one the session was
// opened for, the session's token copied into the stored profile, the snapshot stored and the vault saved.
// Each caller brings its own check and texts.

#include "records/snapshot.hpp"
#include "sync/session.hpp"
#include "vault/vault_store.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace quorvane {

struct WriteBack {
    std::string profile_id;
    std::optional<std::string> fingerprint;  // recorded in the new contour
    // Runs under the store lock before anything is written; its text ends the write-back.
    std::function<std::expected<void, std::string>(const VaultStore&)> check;
    std::string store_busy_text;  // for a broken store lock
};

struct RefreshTexts {
    std::string timed_out;
    std::string not_modified;
};

// Stores `snapshot` under the checks. The session's token is copied into the stored profile only when it
// is not empty (a broken token lock gives ""), so a sign-in is never lost to it. When storing or saving
// fails, the profile's token and contour are put back as they were and the vault error's text returned.
std::expected<void, std::string> write_back_snapshot(const ApiSession& session, const SharedVaultStore& store,
                                                     const WriteBack& write_back, Snapshot snapshot);

// fetch_snapshot without a revision within `limit` (the wait for the store lock is not counted), then
// write_back_snapshot. The session must outlive the operation.
boost::asio::awaitable<std::expected<void, std::string>> refresh_contour(const ApiSession& session,
                                                                         SharedVaultStore store, WriteBack write_back,
                                                                         RefreshTexts texts,
                                                                         std::chrono::milliseconds limit);

}  // namespace quorvane
