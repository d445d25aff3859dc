#include "commands/profile_cmds.hpp"

#include "commands/local_store/local_profile.hpp"
#include "commands/vault_cmds.hpp"
#include "common/unicode_trim.hpp"

namespace quorvane {
namespace {

json::JsonValue profile_summary_value(const Profile& profile) { return json::write_value(to_profile_summary(profile)); }

}  // namespace

CommandResult rename_profile(const SharedVaultStore& state, const std::string& profile_id, const std::string& name) {
    return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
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
        auto profile = create_local_profile_record(store, name);
        if (!profile) return fail_with(profile.error());
        return profile_summary_value(*profile);
    });
}

CommandResult get_tree(const SharedVaultStore& state, const std::string& profile_id) {
    return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        const Contour* contour = find_contour(store, profile_id);
        if (contour == nullptr) return std::unexpected("no synced data for profile " + profile_id);
        return json::write_value(contour->snapshot);
    });
}

}  // namespace quorvane
