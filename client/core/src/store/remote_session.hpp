#pragma once
// The session a remote command builds from the stored profile, anew for every command, and the running
// of a command's asynchronous body to its end on the calling thread.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "store/command_frame.hpp"
#include "sync/session.hpp"

namespace quorvane {

// The session of a stored remote profile from its saved token (with its saved password it may sign in
// again once): no saved token (every local profile), or the HTTP client's error text.
struct ProfileSessionError {
    enum class Kind { no_saved_session, client };
    Kind kind = Kind::no_saved_session;
    std::string client_text;
    // "нет сохранённой сессии — удалите контур и подключите заново", or the client's text.
    std::string text() const;
};
std::expected<ApiSession, ProfileSessionError> profile_session(const Profile& profile,
                                                               const SessionLimits& limits = {});

// Under the store lock: "vault is locked", "profile {id} not found", "нет сохранённой сессии — удалите
// контур и подключите заново" (no saved token: every local profile), or the HTTP client's error text. With
// a saved password the session may sign in again once.
std::expected<ApiSession, std::string> session_for_profile(const VaultStore& store, std::string_view profile_id,
                                                           const SessionLimits& limits = {});

// Takes the lock, builds the session and releases the lock before anything is sent.
std::expected<ApiSession, std::string> open_profile_session(const SharedVaultStore& state, std::string_view profile_id,
                                                            const SessionLimits& limits = {});

// Runs the body on an event loop of the calling thread (a task of the worker pool) until it ends.
CommandResult run_command_task(boost::asio::awaitable<CommandResult> body);

}  // namespace quorvane
