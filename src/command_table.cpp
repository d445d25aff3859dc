#include "command_table.hpp"

#include <utility>
#include <vector>

#include "commands/cert_cmds.hpp"
#include "commands/certificate_trust_cmds.hpp"
#include "commands/entry_cmds.hpp"
#include "commands/lookup_cmds.hpp"
#include "commands/personal_account_cmds.hpp"
#include "commands/profile_cmds.hpp"
#include "commands/vault_cmds.hpp"
#include "link_launcher.hpp"
#include "tray.hpp"

// The page's keys of the account forms, in the order they are read.
template <>
struct quorvane::args::FormKeys<quorvane::AccountFields> {
    static constexpr auto members = std::tuple{
        key<&AccountFields::name>("name"),
        key<&AccountFields::username>("username"),
        key<&AccountFields::password>("password"),
        key<&AccountFields::otp_secret>("otpSecret"),
        key<&AccountFields::expires_at>("expiresAt"),
        key<&AccountFields::password_period_days>("passwordPeriodDays"),
    };
};

template <>
struct quorvane::args::FormKeys<quorvane::EntryFields> {
    static constexpr auto members = std::tuple{
        part<&EntryFields::account>(),
        key<&EntryFields::note>("note"),
        key<&EntryFields::auth_source_resource_id>("authSourceResourceId"),
    };
};

template <>
struct quorvane::args::FormKeys<quorvane::PersonalAccountFields> {
    static constexpr auto members = std::tuple{
        key<&PersonalAccountFields::resource_id>("resourceId"),
        part<&PersonalAccountFields::account>(),
    };
};

namespace quorvane {

namespace {

using namespace args;

// A remote body with its last parameter (time limits, certificate trust) left at its default.
template <auto Body>
constexpr auto with_defaults = [](const SharedVaultStore& state, auto&&... values) {
    return Body(state, std::forward<decltype(values)>(values)..., {});
};

std::vector<CommandRow> build_command_table() {
    std::vector<CommandRow> rows;
    // Rows stand in dispatch order; a command joins the table when its body exists.
    rows.push_back(command("set_ui_language", Runs::sync, inject_app, set_ui_language, arg<Text>("language")));
    rows.push_back(command("vault_status", Runs::sync, inject_state, vault_status));
    rows.push_back(command("unlock_vault", Runs::sync, inject_state, unlock_vault, arg<Text>("passphrase")));
    rows.push_back(command("try_auto_unlock", Runs::sync, inject_state, try_auto_unlock));
    rows.push_back(command("lock_vault", Runs::sync, inject_state, lock_vault));
    rows.push_back(command("add_profile", Runs::async, inject_state, with_defaults<&add_profile>, arg<Text>("serverUrl"),
                           arg<Text>("username"), arg<Text>("password"), arg<Optional<Text>>("name")));
    rows.push_back(command("create_local_profile", Runs::sync, inject_state, create_local_profile, arg<Text>("name")));
    rows.push_back(command("reauth_profile", Runs::async, inject_state, with_defaults<&reauth_profile>,
                           arg<Text>("profileId"), arg<Text>("password")));
    rows.push_back(command("inspect_profile_certificate", Runs::async, inject_state,
                           with_defaults<&inspect_profile_certificate>, arg<Text>("profileId")));
    rows.push_back(command("confirm_profile_certificate", Runs::async, inject_state,
                           with_defaults<&confirm_profile_certificate>, arg<Text>("profileId"), arg<Text>("serverUrl"),
                           arg<Text>("savedFingerprint"), arg<Text>("acceptedFingerprint")));
    rows.push_back(command("rename_profile", Runs::sync, inject_state, rename_profile, arg<Text>("profileId"),
                           arg<Text>("name")));
    rows.push_back(command("remove_profile", Runs::async, inject_state, remove_profile, arg<Text>("profileId")));
    rows.push_back(command("sync_profile", Runs::async, inject_state, with_defaults<&sync_profile>,
                           arg<Text>("profileId")));
    rows.push_back(command("get_tree", Runs::sync, inject_state, get_tree, arg<Text>("profileId")));
    rows.push_back(command("search", Runs::sync, inject_state, search, arg<Text>("profileId"), arg<Text>("query")));
    rows.push_back(command("quick_actions", Runs::sync, inject_state, quick_actions, arg<Text>("profileId"),
                           arg<Integer>("entryId")));
    rows.push_back(command("open_url", Runs::async, inject_nothing,
                           [](const std::string& url) { return open_url(url, desktop_link_launcher()); },
                           arg<Text>("url")));
    rows.push_back(command("refresh_certificate", Runs::async, inject_state, with_defaults<&refresh_certificate>,
                           arg<Text>("profileId"), arg<Integer>("resourceId")));
    rows.push_back(command("delete_certificate", Runs::async, inject_state, with_defaults<&delete_certificate>,
                           arg<Text>("profileId"), arg<Integer>("resourceId")));
    rows.push_back(command("save_entry", Runs::async, inject_state, with_defaults<&save_entry>, arg<Text>("profileId"),
                           arg<Integer>("resourceId"), arg<Optional<Integer>>("entryId"),
                           arg<Optional<Text>>("expectedUpdatedAt"), form<EntryFields>()));
    rows.push_back(command("delete_entry", Runs::async, inject_state, with_defaults<&delete_entry>,
                           arg<Text>("profileId"), arg<Integer>("entryId")));
    rows.push_back(command("list_personal_accounts", Runs::sync, inject_state, list_personal_accounts,
                           arg<Text>("profileId")));
    rows.push_back(command("save_personal_account", Runs::sync, inject_state, save_personal_account,
                           arg<Text>("profileId"), arg<Optional<Integer>>("personalAccountId"),
                           form<PersonalAccountFields>()));
    rows.push_back(command("delete_personal_account", Runs::sync, inject_state, delete_personal_account,
                           arg<Text>("profileId"), arg<Integer>("personalAccountId")));
    return rows;
}

}  // namespace

std::span<const CommandRow> command_table() {
    static const std::vector<CommandRow> rows = build_command_table();
    return rows;
}

}  // namespace quorvane
