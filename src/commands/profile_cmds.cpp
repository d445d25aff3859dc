/*
 * Runs the profile commands in two ways. Those that need only the store do their work in one
 * lambda on the unlocked store, while adding a profile and signing in again run as coroutines that
 * wait for the node and then open the store to record the outcome. Signing in again opens the
 * store twice, before and after the wait, because the profile can change in between. Synchronising
 * takes a local or a remote path according to the profile.
 */
#include "commands/profile_cmds.hpp"

#include "commands/command_texts.hpp"
#include "commands/vault_cmds.hpp"
#include "common/text_pattern.hpp"
#include "common/unicode_trim.hpp"
#include "common/wipe.hpp"
#include "store/local_or_remote.hpp"
#include "store/local_profile.hpp"
#include "store/remote_session.hpp"
#include "store/write_result.hpp"
#include "sync/sync.hpp"

namespace quorvane {
namespace {

json::JsonValue profile_summary_value(const Profile& profile) { return json::write_value(to_profile_summary(profile)); }

boost::asio::awaitable<CommandResult> add_profile_task(SharedVaultStore state, std::string server_url,
                                                       std::string username, std::string password,
                                                       std::optional<std::string> name, SessionLimits limits) {
    auto connected = co_await connect_new_profile(std::move(server_url), std::move(username), password, limits);
    if (!connected) co_return fail_with(connected.error());
    Profile profile = std::move(connected->profile);
    // The given name replaces the one set while connecting only if something is left after
    // trimming: "  Office " becomes "Office", but a name of spaces alone is ignored.
    if (name) {
        if (auto trimmed = trim_unicode_whitespace(*name); !trimmed.empty()) profile.name = std::string(trimmed);
    }
    co_return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        if (auto stored = upsert_profile(store, profile); !stored) return fail_with(stored.error());
        return profile_summary_value(profile);
    });
}

boost::asio::awaitable<CommandResult> reauth_profile_task(SharedVaultStore state, std::string profile_id,
                                                          std::string password, SessionLimits limits) {
    // Copies the profile out, so the sign-in uses the address, username and pin as they stood at
    // the start and this store access is over before the wait for the node begins.
    auto target = read_with_unlocked_store(state, [&](const VaultStore& store) -> std::expected<Profile, std::string> {
        auto profile = require_profile(store, profile_id);
        if (!profile) return fail_with(profile.error());
        return std::move(*profile);
    });
    if (!target) co_return std::unexpected(std::move(target.error()));
    auto signed_in = co_await login(target->server_url, target->username, password, target->fingerprint, limits);
    if (!signed_in) co_return fail_with(signed_in.error());
    co_return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        // The profile is looked up again by its id, since it may have been removed during the
        // sign-in. Only the token and password are written to the stored record; putting the
        // earlier copy back would undo a rename or a new pin made meanwhile.
        Profile* profile = stored_profile(store, profile_id);
        if (profile == nullptr) return fail_with(VaultError::profile_not_found(profile_id));
        profile->token = signed_in->token;
        profile->password = password;
        // The pin stays as stored: it is the one used for the sign-in, or one the user confirmed meanwhile.
        Profile updated = *profile;
        if (auto saved = save_vault_file(store); !saved) return fail_with(saved.error());
        return profile_summary_value(updated);
    });
}

}  // namespace

CommandResult add_profile(const SharedVaultStore& state, std::string server_url, std::string username,
                          std::string password, const std::optional<std::string>& name, const SessionLimits& limits) {
    WipeOnExit wipe_password(password);
    return run_command_task(
        add_profile_task(state, std::move(server_url), std::move(username), password, name, limits));
}

CommandResult sync_profile(const SharedVaultStore& state, const std::string& profile_id, const SessionLimits& limits) {
    // A local contour has no node to ask: nothing changes.
    return run_local_or_remote(
        state, profile_id,
        [&](VaultStore& store) -> CommandResult {
            // A contour at revision 7 answers 7 and a profile without a contour answers 1; the
            // changed flag is false in both cases.
            return json::JsonValue{{"changed", false}, {"revision", contour_revision(store, profile_id).value_or(1)}};
        },
        [&] { return sync_profile_contour(state, profile_id, limits); });
}

CommandResult reauth_profile(const SharedVaultStore& state, const std::string& profile_id, std::string password,
                             const SessionLimits& limits) {
    WipeOnExit wipe_password(password);
    return run_command_task(reauth_profile_task(state, profile_id, password, limits));
}

CommandResult rename_profile(const SharedVaultStore& state, const std::string& profile_id, const std::string& name) {
    return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        // A name of spaces alone reaches the record function as an empty text; unlike
        // add_profile_task, nothing here falls back to the earlier name.
        auto renamed = rename_profile_record(store, profile_id, std::string(trim_unicode_whitespace(name)));
        if (!renamed) return fail_with(renamed.error());
        return nullptr;
    });
}

CommandResult remove_profile(const SharedVaultStore& state, const std::string& profile_id) {
    return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        if (auto removed = remove_profile_record(store, profile_id); !removed) return fail_with(removed.error());
        return nullptr;
    });
}

CommandResult create_local_profile(const SharedVaultStore& state, const std::string& name) {
    return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        // The name is passed on as typed, without the trimming that rename_profile does.
        auto profile = create_local_profile_record(store, name);
        if (!profile) return fail_with(profile.error());
        return profile_summary_value(*profile);
    });
}

CommandResult get_tree(const SharedVaultStore& state, const std::string& profile_id) {
    return read_with_unlocked_store(state, [&](const VaultStore& store) -> CommandResult {
        // The pointer leads into the store, so the snapshot must be turned into JSON inside this
        // lambda; keeping the pointer after the access ends would leave it open to later changes
        // or removal.
        const Contour* contour = find_contour(store, profile_id);
        // The profile id fills the variable part of the text: for the id "p1" the page receives
        // "no synced data for profile p1".
        if (contour == nullptr) return std::unexpected(fill_text(command_texts::no_synced_data, {profile_id}));
        return json::write_value(contour->snapshot);
    });
}

}  // namespace quorvane
