#pragma once
// The page's commands over personal accounts: listing, saving and deleting the logins a user keeps
// on this machine for a profile. They never look at the profile's kind and never reach a node; each
// runs under the store lock on an unlocked store.

#include <cstdint>
#include <optional>
#include <string>

#include "records/account_fields.hpp"
#include "store/command_frame.hpp"

namespace quorvane {

// The profile's accounts in their JSON form, in list order; an empty array when it has none.
CommandResult list_personal_accounts(const SharedVaultStore& state, const std::string& profile_id);

// Without an account id a new account is made. Answers the saved account in its JSON form.
CommandResult save_personal_account(const SharedVaultStore& state, const std::string& profile_id,
                                    std::optional<std::int64_t> personal_account_id,
                                    const PersonalAccountFields& fields);

// Answers null.
CommandResult delete_personal_account(const SharedVaultStore& state, const std::string& profile_id,
                                      std::int64_t personal_account_id);

}  // namespace quorvane
