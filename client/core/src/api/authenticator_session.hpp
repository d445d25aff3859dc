#pragma once
// The step before an authenticator is created or deleted: a session for the profile, and proof by one
// list call that its node offers personal authenticators in the code format the client computes. Also the
// one text a user sees for any failure of an authenticator call.
//
//   auto remote = co_await load_authenticator_page(store, profile_id);
//   if (!remote) co_return remote.error();                  // "Хранилище занято", a session text, or one
//   auto created = co_await api_create_authenticator(remote->session, input);   // of authenticator_error_text
//   if (!created) co_return authenticator_error_text(created.error());

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/api_error.hpp"
#include "api/authenticator_texts.hpp"
#include "api/timed_call.hpp"
#include "sync/site_session.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// By the error's kind and status; the error's own text is never shown.
std::string authenticator_error_text(const ApiError& error);

// The store lock is held only to open the session and, after the list, to check that the profile is
// unchanged; nothing is written. The page read on the way is dropped.
boost::asio::awaitable<std::expected<RemoteSession, std::string>> load_authenticator_page(
    SharedVaultStore store, std::string profile_id, SessionLimits session_limits = {}, CallLimits limits = {});

}  // namespace quorvane
