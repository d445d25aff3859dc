/*
 * Lists, saves and deletes personal accounts with one store access for each command. Inside it the
 * handler calls the store's record function, turns a failure into an error text with fail_with,
 * and builds the JSON answer before the access ends.
 */
#include "commands/personal_account_cmds.hpp"

#include "json/record_mapping.hpp"
#include "store/personal_accounts.hpp"

namespace quorvane {

CommandResult list_personal_accounts(const SharedVaultStore& state, const std::string& profile_id) {
    return read_with_unlocked_store(state, [&](const VaultStore& store) -> CommandResult {
        auto accounts = list_personal_account_records(store, profile_id);
        if (!accounts) return fail_with(accounts.error());
        return json::write_value(*accounts);
    });
}

CommandResult save_personal_account(const SharedVaultStore& state, const std::string& profile_id,
                                    std::optional<std::int64_t> personal_account_id,
                                    const PersonalAccountFields& fields) {
    return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        auto saved = upsert_personal_account(store, profile_id, personal_account_id, fields);
        if (!saved) return fail_with(saved.error());
        // The answer comes from the record the save returned and not from the submitted fields, so
        // the page sees the account as it was saved.
        return json::write_value(*saved);
    });
}

CommandResult delete_personal_account(const SharedVaultStore& state, const std::string& profile_id,
                                      std::int64_t personal_account_id) {
    return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        if (auto deleted = delete_personal_account_record(store, profile_id, personal_account_id); !deleted) {
            return fail_with(deleted.error());
        }
        // This becomes a JSON null, which is a success without a value; failures travel on the
        // error side of the result.
        return nullptr;
    });
}

}  // namespace quorvane
