/*
 * Answers the commands for users and templates. The list is read from the profile's cached
 * snapshot; the writes hand write_local_or_remote one callable for the store and one for a node
 * session, and it picks the road. User writes put a refusal in the local place, while template
 * writes have a real edit on both sides.
 */
#include "commands/user_cmds.hpp"

#include "commands/command_texts.hpp"
#include "common/text_pattern.hpp"
#include "json/record_mapping.hpp"
#include "store/local_or_remote.hpp"
#include "store/local_templates.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

// The user commands have no local road.
CommandResult refuse_local(VaultStore&) { return std::unexpected(std::string(store_texts::users_not_local)); }

}  // namespace

CommandResult list_users(const SharedVaultStore& state, const std::string& profile_id) {
    // The users are turned into JSON inside the callback, so the contour pointer is used only
    // while the store is being read. The return type is spelled out because the two returns have
    // different types.
    return read_with_unlocked_store(state, [&](const VaultStore& store) -> CommandResult {
        const Contour* contour = find_contour(store, profile_id);
        if (contour == nullptr) return std::unexpected(fill_text(command_texts::no_synced_data, {profile_id}));
        return json::write_value(contour->snapshot.users);
    });
}

CommandResult save_user(const SharedVaultStore& state, const std::string& profile_id, UserSave request,
                        const SessionLimits& limits) {
    // With refuse_local in the local place, a local profile gets an error text and its store is
    // not touched.
    return write_local_or_remote(state, profile_id, limits, refuse_local,
                                 [&](const ApiSession& session) { return send_user_save(session, request); });
}

CommandResult delete_user(const SharedVaultStore& state, const std::string& profile_id, std::int64_t user_id,
                          const SessionLimits& limits) {
    return write_local_or_remote(state, profile_id, limits, refuse_local,
                                 [&](const ApiSession& session) { return send_user_delete(session, user_id); });
}

CommandResult save_template(const SharedVaultStore& state, const std::string& profile_id,
                            std::optional<std::int64_t> template_id, const std::string& name, json::JsonValue schema,
                            const std::string& instructions, const SessionLimits& limits) {
    // template_id goes to both roads as it came, empty or not, so neither lambda has to tell the
    // two cases apart.
    return write_local_or_remote(
        state, profile_id, limits,
        [&](VaultStore& store) {
            return local_edit_answer(store, profile_id,
                                     save_local_template(store, profile_id, template_id, name, schema, instructions));
        },
        [&](const ApiSession& session) {
            return send_template_save(session, template_id, name, schema, instructions);
        });
}

CommandResult delete_template(const SharedVaultStore& state, const std::string& profile_id, std::int64_t template_id,
                              const SessionLimits& limits) {
    // The lambdas borrow profile_id and template_id by reference, so they have to run before this
    // call returns.
    return write_local_or_remote(
        state, profile_id, limits,
        [&](VaultStore& store) {
            return local_edit_answer(store, profile_id, delete_local_template(store, profile_id, template_id));
        },
        [&](const ApiSession& session) { return send_template_delete(session, template_id); });
}

}  // namespace quorvane
