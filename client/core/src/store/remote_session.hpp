#pragma once
// The session a remote command builds from the stored profile, anew for every command, and the running
// of a command's asynchronous body to its end on the calling thread.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "commands/command_frame.hpp"
#include "sync/session.hpp"

namespace quorvane {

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
