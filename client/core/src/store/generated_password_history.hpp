#pragma once
// Writes to the user's history of generated passwords on the node; a local profile has no such history.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "api/timed_call.hpp"
#include "records/generated_passwords.hpp"
#include "store/command_frame.hpp"
#include "sync/session.hpp"

namespace quorvane {

struct GeneratedPasswordLimits {
    SessionLimits session;
    CallLimits call;  // 30 s for each node call
};

// {"cache_synced": …, "saved": true}; "Нужен серверный узел" for a local profile, before anything is sent.
boost::asio::awaitable<CommandResult> save_generated_password_history(SharedVaultStore state, std::string profile_id,
                                                                      NewGeneratedPasswords passwords,
                                                                      GeneratedPasswordLimits limits = {});
boost::asio::awaitable<CommandResult> delete_generated_password_history_item(SharedVaultStore state,
                                                                             std::string profile_id, std::int64_t id,
                                                                             GeneratedPasswordLimits limits = {});

}  // namespace quorvane
