/*
 * Saves and deletes entries through write_local_or_remote, giving it one handler that edits the
 * store and one that sends the change through a node session. The handlers take their arguments
 * from the command's own frame.
 */
#include "commands/entry_cmds.hpp"

#include "common/wipe.hpp"
#include "store/local_entries.hpp"
#include "store/local_or_remote.hpp"

namespace quorvane {

CommandResult save_entry(const SharedVaultStore& state, const std::string& profile_id, std::int64_t resource_id,
                         std::optional<std::int64_t> entry_id, std::optional<std::string> expected_updated_at,
                         EntryFields fields, const SessionLimits& limits) {
    // The form is taken by value, so the wipers act on this function's own copy when it returns,
    // after a failed save as well as a successful one.
    WipeOnExit wipe_form_password(fields.account.password);
    WipeOnExit wipe_secret(fields.account.otp_secret);
    return write_local_or_remote(
        state, profile_id, limits,
        [&](VaultStore& store) {
            // The edit is an argument of local_edit_answer, so it has already succeeded or failed
            // when the answer is put together.
            return local_edit_answer(
                store, profile_id,
                save_local_entry_form(store, profile_id, resource_id, entry_id, expected_updated_at, fields));
        },
        // The node call reads the form in place: it ends before the form's secrets are wiped.
        [&](const ApiSession& session) {
            return send_entry_save(session, resource_id, entry_id, expected_updated_at, fields);
        });
}

CommandResult delete_entry(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                           const SessionLimits& limits) {
    return write_local_or_remote(
        state, profile_id, limits,
        [&](VaultStore& store) {
            return local_edit_answer(store, profile_id, delete_local_entry(store, profile_id, entry_id));
        },
        [entry_id](const ApiSession& session) { return send_entry_delete(session, entry_id); });
}

}  // namespace quorvane
