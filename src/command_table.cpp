/*
 * Builds the fixed list of rows that ties page commands to the C++ bodies that answer them. The
 * FormKeys specialisations say how page arguments fill a record; build_command_table uses them
 * through form<...>() beside single arg<...>() values, and command_table hands out the finished
 * list as a span. To run a row, its arguments are read from left to right, then the body is called
 * with the injected object, if there is one, followed by the values in the same order. The
 * specialisations must stand above the rows, because C++ wants an explicit specialisation declared
 * before the first use that would instantiate it.
 */
#include "command_table.hpp"

#include <utility>
#include <vector>

#include "commands/authenticator_cmds.hpp"
#include "commands/bridge_cmds.hpp"
#include "commands/catalog_copy_cmds.hpp"
#include "commands/cert_cmds.hpp"
#include "commands/certificate_trust_cmds.hpp"
#include "commands/entry_cmds.hpp"
#include "commands/generated_password_cmds.hpp"
#include "commands/image_cmds.hpp"
#include "commands/lookup_cmds.hpp"
#include "commands/personal_account_cmds.hpp"
#include "commands/profile_cmds.hpp"
#include "commands/resource_cmds.hpp"
#include "commands/resource_import_cmds.hpp"
#include "commands/save_file_cmds.hpp"
#include "commands/sharing_cmds.hpp"
#include "commands/site_cmds.hpp"
#include "commands/ssh_cmds.hpp"
#include "commands/team_cmds.hpp"
#include "commands/user_cmds.hpp"
#include "commands/vault_cmds.hpp"
#include "commands/write_cmds.hpp"
#include "link_launcher.hpp"
#include "tray.hpp"

// The page's keys of the account forms, in the order they are read.
template <>
struct quorvane::args::FormKeys<quorvane::AccountFields> {
    // Each entry ties a member pointer to the page's key, so the two spellings may differ:
    // otpSecret fills otp_secret. Renaming a key here breaks the page's calls, while renaming a
    // member does not.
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
    // part takes no key of its own: the embedded account is filled from the six account keys
    // above, which the page sends side by side with note and authSourceResourceId. The entry form
    // thus has eight keys, the account ones first.
    static constexpr auto members = std::tuple{
        part<&EntryFields::account>(),
        key<&EntryFields::note>("note"),
        key<&EntryFields::auth_source_resource_id>("authSourceResourceId"),
    };
};

template <>
struct quorvane::args::FormKeys<quorvane::PersonalAccountFields> {
    // The same account part as in the entry form, but after resourceId, so a bad resourceId is
    // reported before any bad account key.
    static constexpr auto members = std::tuple{
        key<&PersonalAccountFields::resource_id>("resourceId"),
        part<&PersonalAccountFields::account>(),
    };
};

// A resource's data: any JSON value, null included.
template <>
struct quorvane::args::KindFor<quorvane::json::JsonValue> {
    using type = Json;
};

// The tree item form; the owner and the enclosing folder are read by kind in the body.
template <>
struct quorvane::args::FormKeys<quorvane::TreeItemSave> {
    // The item's own id is a key of the form, which is why the save_tree_item row adds nothing but
    // profileId.
    static constexpr auto members = std::tuple{
        key<&TreeItemSave::kind>("kind"),
        key<&TreeItemSave::item_id>("itemId"),
        key<&TreeItemSave::parent_id>("parentId"),
        key<&TreeItemSave::parent_folder_id>("parentFolderId"),
        key<&TreeItemSave::move_to_root>("moveToRoot"),
        key<&TreeItemSave::name>("name"),
        key<&TreeItemSave::description>("description"),
        key<&TreeItemSave::icon_b64>("iconB64"),
    };
};

// The resource form after its environment, which the page sends as an argument of its own.
template <>
struct quorvane::args::FormKeys<quorvane::ResourceFields> {
    // data depends on the KindFor specialisation above, which maps a JsonValue member to the Json
    // kind.
    static constexpr auto members = std::tuple{
        key<&ResourceFields::name>("name"),          key<&ResourceFields::template_id>("templateId"),
        key<&ResourceFields::folder_id>("folderId"), key<&ResourceFields::is_auth_source>("isAuthSource"),
        key<&ResourceFields::data>("data"),          key<&ResourceFields::icon_b64>("iconB64"),
    };
};

template <>
struct quorvane::args::FormKeys<quorvane::EnvironmentDetails> {
    // The environment's name and id are left out because the save_environment row reads both as
    // separate arguments before this form.
    static constexpr auto members = std::tuple{
        key<&EnvironmentDetails::url>("url"),
        key<&EnvironmentDetails::dns>("dns"),
        key<&EnvironmentDetails::hosts>("hosts"),
        key<&EnvironmentDetails::description>("description"),
    };
};

template <>
struct quorvane::args::FormKeys<quorvane::MemberFields> {
    // memberId and projectId are separate arguments of the save_member row and are read before
    // these keys.
    static constexpr auto members = std::tuple{
        key<&MemberFields::name>("name"),
        key<&MemberFields::role>("role"),
        key<&MemberFields::email>("email"),
        key<&MemberFields::telegram>("telegram"),
    };
};

template <>
struct quorvane::args::FormKeys<quorvane::UserSave> {
    // Unlike the member form, this one holds the record's id, so the save_user row needs only
    // profileId besides it.
    static constexpr auto members = std::tuple{
        key<&UserSave::user_id>("userId"),
        key<&UserSave::username>("username"),
        key<&UserSave::password>("password"),
        key<&UserSave::role>("role"),
    };
};

namespace quorvane {

namespace {

using namespace args;

// A remote body with its last parameter (time limits, certificate trust) left at its default.
template <auto Body>
constexpr auto with_defaults = [](const SharedVaultStore& state, auto&&... values) {
    // Default arguments are not part of a function pointer's type, so a call through Body has to
    // supply the last parameter itself. The bare {} takes whatever type that parameter has,
    // SiteLimits for one body and CopyLimits for another, which lets one wrapper serve them all.
    // The temporary lives until Body returns, so a body may use it by reference only during the
    // call.
    return Body(state, std::forward<decltype(values)>(values)..., {});
};

// A name must occur once: the dispatcher takes the first row that matches, so a second row of the
// same name would never run. Names and keys are kept as string views, so they must be literals or
// other text that outlives the table.
std::vector<CommandRow> build_command_table() {
    std::vector<CommandRow> rows;
    // Rows stand in dispatch order; a command joins the table when its body exists.
    rows.push_back(command("set_ui_language", Runs::sync, inject_app, set_ui_language, arg<Text>("language")));
    // Keys only find the values; parameters are matched by position. A payload of {"profileId":
    // "p1", "offset": 50} ends up as list_sites(state, "p1", 50, {}), the {} coming from
    // with_defaults.
    rows.push_back(command("list_sites", Runs::async, inject_state, with_defaults<&list_sites>, arg<Text>("profileId"),
                           arg<Unsigned>("offset")));
    // The body is passed without with_defaults because its only parameters are the state and the
    // profile id. It computes from cached data, so it runs on the main thread.
    rows.push_back(command("list_authenticator_codes", Runs::sync, inject_state, list_authenticator_codes,
                           arg<Text>("profileId")));
    // RecordOf reads the whole record from the single argument "input", whereas form<...>()
    // gathers a record from several arguments.
    rows.push_back(command("save_authenticator", Runs::async, inject_state, with_defaults<&save_authenticator>,
                           arg<Text>("profileId"), arg<RecordOf<NewAuthenticator>>("input")));
    rows.push_back(command("delete_authenticator", Runs::async, inject_state, with_defaults<&delete_authenticator>,
                           arg<Text>("profileId"), arg<Integer>("id")));
    rows.push_back(command("copy_catalog", Runs::async, inject_state, with_defaults<&copy_catalog>,
                           arg<RecordOf<CopyRequest>>("request")));
    // requestJson is read as Text, so the body receives the JSON still unparsed and has to parse
    // it itself.
    rows.push_back(command("import_resources", Runs::async, inject_state, with_defaults<&import_resources>,
                           arg<Text>("profileId"), arg<Text>("requestJson")));
    rows.push_back(command("site_credentials", Runs::async, inject_state, with_defaults<&site_credentials>,
                           arg<Text>("profileId"), arg<Integer>("id")));
    rows.push_back(command("update_site", Runs::async, inject_state, with_defaults<&update_site>,
                           arg<Text>("profileId"), arg<Integer>("id"), arg<RecordOf<EditSite>>("input")));
    rows.push_back(command("delete_site", Runs::async, inject_state, with_defaults<&delete_site>,
                           arg<Text>("profileId"), arg<Integer>("id")));
    rows.push_back(command("save_generated_passwords", Runs::async, inject_state,
                           with_defaults<&save_generated_passwords>, arg<Text>("profileId"), arg<TextList>("passwords"),
                           arg<Optional<Text>>("comment")));
    rows.push_back(command("delete_generated_password", Runs::async, inject_state,
                           with_defaults<&delete_generated_password>, arg<Text>("profileId"), arg<Integer>("id")));
    rows.push_back(command("transfer_site", Runs::async, inject_state, with_defaults<&transfer_site>,
                           arg<Text>("profileId"), arg<Integer>("id"), arg<RecordOf<TransferSite>>("input")));
    // bridge_settings knows nothing of AppHandle, so the lambda hands it the data folder and a
    // callback that asks the running bridge about a token. The callback is used only during the
    // call, so capturing app by reference is enough. Rows with inject_app dereference the
    // invocation's app pointer, which therefore must not be null.
    rows.push_back(command("bridge_settings", Runs::sync, inject_app, [](AppHandle& app) {
        return bridge_settings(app.app_data_dir(), [&app](std::string_view token) { return app.bridge_serves(token); });
    }));
    // With no arguments to read, the body is called with the state alone and reading cannot fail.
    rows.push_back(command("vault_status", Runs::sync, inject_state, vault_status));
    rows.push_back(command("unlock_vault", Runs::sync, inject_state, unlock_vault, arg<Text>("passphrase")));
    rows.push_back(command("try_auto_unlock", Runs::sync, inject_state, try_auto_unlock));
    rows.push_back(command("lock_vault", Runs::sync, inject_state, lock_vault));
    // Reading stops at the first bad argument: if serverUrl and password are both missing, the
    // page hears only about serverUrl and the body does not run.
    rows.push_back(command("add_profile", Runs::async, inject_state, with_defaults<&add_profile>,
                           arg<Text>("serverUrl"), arg<Text>("username"), arg<Text>("password"),
                           arg<Optional<Text>>("name")));
    rows.push_back(command("create_local_profile", Runs::sync, inject_state, create_local_profile, arg<Text>("name")));
    rows.push_back(command("reauth_profile", Runs::async, inject_state, with_defaults<&reauth_profile>,
                           arg<Text>("profileId"), arg<Text>("password")));
    rows.push_back(command("inspect_profile_certificate", Runs::async, inject_state,
                           with_defaults<&inspect_profile_certificate>, arg<Text>("profileId")));
    // Four texts in a row: swapping two of them here, such as the saved and the accepted
    // fingerprint, would still compile and hand the body the wrong values. Keep the order equal to
    // the body's parameters.
    rows.push_back(command("confirm_profile_certificate", Runs::async, inject_state,
                           with_defaults<&confirm_profile_certificate>, arg<Text>("profileId"), arg<Text>("serverUrl"),
                           arg<Text>("savedFingerprint"), arg<Text>("acceptedFingerprint")));
    rows.push_back(
        command("rename_profile", Runs::sync, inject_state, rename_profile, arg<Text>("profileId"), arg<Text>("name")));
    // Async but without with_defaults, as the body takes just the state and the profile id. The
    // wrapper depends on the body's last parameter, not on where the row runs.
    rows.push_back(command("remove_profile", Runs::async, inject_state, remove_profile, arg<Text>("profileId")));
    rows.push_back(
        command("sync_profile", Runs::async, inject_state, with_defaults<&sync_profile>, arg<Text>("profileId")));
    rows.push_back(command("get_tree", Runs::sync, inject_state, get_tree, arg<Text>("profileId")));
    rows.push_back(command("search", Runs::sync, inject_state, search, arg<Text>("profileId"), arg<Text>("query")));
    rows.push_back(command("quick_actions", Runs::sync, inject_state, quick_actions, arg<Text>("profileId"),
                           arg<Integer>("entryId")));
    // Opening a link needs neither the vault nor the application handle, so nothing is injected
    // and the lambda adds the launcher as the second parameter.
    rows.push_back(command(
        "open_url", Runs::async, inject_nothing,
        [](const std::string& url) { return open_url(url, desktop_link_launcher()); }, arg<Text>("url")));
    rows.push_back(command("open_ssh", Runs::sync, inject_state, open_ssh, arg<Text>("profileId"),
                           arg<RecordOf<SshConnection>>("connection")));
    // The dialog belongs to the application; the page sends only the name and the bytes.
    rows.push_back(command(
        "save_binary_file", Runs::sync, inject_app,
        [](AppHandle& app, const std::string& default_name, const std::string& data_b64) {
            // The sync row keeps this call on the main thread, and the callback passes the
            // proposed name to the application's own save dialog.
            return save_binary_file(default_name, data_b64,
                                    [&app](std::string_view proposed) { return app.choose_save_path(proposed); });
        },
        arg<Text>("defaultName"), arg<Text>("dataB64")));
    rows.push_back(command("refresh_certificate", Runs::async, inject_state, with_defaults<&refresh_certificate>,
                           arg<Text>("profileId"), arg<Integer>("resourceId")));
    // The lambda takes the URL by value because the dispatcher moves the argument in; moving it on
    // avoids a copy.
    rows.push_back(command(
        "fetch_image", Runs::async, inject_nothing, [](std::string url) { return fetch_image(std::move(url)); },
        arg<Text>("url")));
    rows.push_back(command("delete_certificate", Runs::async, inject_state, with_defaults<&delete_certificate>,
                           arg<Text>("profileId"), arg<Integer>("resourceId")));
    // The form counts as one value: the page sends four keys plus the form's eight, twelve in all,
    // yet the body gets five values after the state, the last being a filled EntryFields.
    rows.push_back(command("save_entry", Runs::async, inject_state, with_defaults<&save_entry>, arg<Text>("profileId"),
                           arg<Integer>("resourceId"), arg<Optional<Integer>>("entryId"),
                           arg<Optional<Text>>("expectedUpdatedAt"), form<EntryFields>()));
    rows.push_back(command("entry_secret", Runs::async, inject_state, with_defaults<&entry_secret>,
                           arg<Text>("profileId"), arg<Integer>("entryId")));
    rows.push_back(command("resource_private_data", Runs::async, inject_state, with_defaults<&resource_private_data>,
                           arg<Text>("profileId"), arg<Integer>("resourceId")));
    rows.push_back(command("entry_grants", Runs::async, inject_state, with_defaults<&entry_grants>,
                           arg<Text>("profileId"), arg<Integer>("entryId")));
    // entryId and userId are both Integer, so the compiler would not notice if they changed
    // places.
    rows.push_back(command("put_entry_grant", Runs::async, inject_state, with_defaults<&put_entry_grant>,
                           arg<Text>("profileId"), arg<Integer>("entryId"), arg<Integer>("userId"),
                           arg<Optional<Text>>("expiresAt")));
    rows.push_back(command("delete_entry_grant", Runs::async, inject_state, with_defaults<&delete_entry_grant>,
                           arg<Text>("profileId"), arg<Integer>("entryId"), arg<Integer>("userId")));
    rows.push_back(
        command("access_teams", Runs::async, inject_state, with_defaults<&access_teams>, arg<Text>("profileId")));
    // teamId is Optional here but a plain Integer in delete_access_team, so only the deletion
    // insists on an id.
    rows.push_back(command("save_access_team", Runs::async, inject_state, with_defaults<&save_access_team>,
                           arg<Text>("profileId"), arg<Optional<Integer>>("teamId"), arg<Text>("name"),
                           arg<Text>("role")));
    rows.push_back(command("delete_access_team", Runs::async, inject_state, with_defaults<&delete_access_team>,
                           arg<Text>("profileId"), arg<Integer>("teamId")));
    rows.push_back(command("set_access_team_user", Runs::async, inject_state, with_defaults<&set_access_team_user>,
                           arg<Text>("profileId"), arg<Integer>("teamId"), arg<Integer>("userId"),
                           arg<Bool>("include")));
    rows.push_back(command("share_recipients", Runs::async, inject_state, with_defaults<&share_recipients>,
                           arg<Text>("profileId")));
    // kind is read as plain Text and its value is not checked by this row; which kinds are
    // accepted is up to the body.
    rows.push_back(command("scope_grants", Runs::async, inject_state, with_defaults<&scope_grants>,
                           arg<Text>("profileId"), arg<Text>("kind"), arg<Integer>("id")));
    rows.push_back(command("put_scope_grant", Runs::async, inject_state, with_defaults<&put_scope_grant>,
                           arg<Text>("profileId"), arg<Text>("kind"), arg<Integer>("id"), arg<Text>("recipientKind"),
                           arg<Integer>("recipientId"), arg<Optional<Text>>("expiresAt")));
    rows.push_back(command("delete_scope_grant", Runs::async, inject_state, with_defaults<&delete_scope_grant>,
                           arg<Text>("profileId"), arg<Text>("kind"), arg<Integer>("id"), arg<Integer>("grantId")));
    // environmentId is read before the form, so if it and the resource's name are both bad, the
    // error is about environmentId.
    rows.push_back(command("save_resource", Runs::async, inject_state, with_defaults<&save_resource>,
                           arg<Text>("profileId"), arg<Optional<Integer>>("resourceId"),
                           arg<Optional<Text>>("expectedUpdatedAt"), arg<Optional<Integer>>("environmentId"),
                           form<ResourceFields>()));
    rows.push_back(command("save_environment", Runs::async, inject_state, with_defaults<&save_environment>,
                           arg<Text>("profileId"), arg<Integer>("environmentId"), arg<Text>("name"),
                           form<EnvironmentDetails>()));
    rows.push_back(command("save_member", Runs::async, inject_state, with_defaults<&save_member>,
                           arg<Text>("profileId"), arg<Optional<Integer>>("memberId"), arg<Integer>("projectId"),
                           form<MemberFields>()));
    rows.push_back(command("delete_member", Runs::async, inject_state, with_defaults<&delete_member>,
                           arg<Text>("profileId"), arg<Integer>("memberId")));
    rows.push_back(command("delete_entry", Runs::async, inject_state, with_defaults<&delete_entry>,
                           arg<Text>("profileId"), arg<Integer>("entryId")));
    rows.push_back(
        command("list_personal_accounts", Runs::sync, inject_state, list_personal_accounts, arg<Text>("profileId")));
    // The page sends nine keys: profileId, personalAccountId, then the form's resourceId and six
    // account keys. The body runs on the main thread.
    rows.push_back(command("save_personal_account", Runs::sync, inject_state, save_personal_account,
                           arg<Text>("profileId"), arg<Optional<Integer>>("personalAccountId"),
                           form<PersonalAccountFields>()));
    rows.push_back(command("delete_personal_account", Runs::sync, inject_state, delete_personal_account,
                           arg<Text>("profileId"), arg<Integer>("personalAccountId")));
    rows.push_back(command("save_tree_item", Runs::async, inject_state, with_defaults<&save_tree_item>,
                           arg<Text>("profileId"), form<TreeItemSave>()));
    rows.push_back(command("delete_tree_item", Runs::async, inject_state, with_defaults<&delete_tree_item>,
                           arg<Text>("profileId"), arg<Text>("kind"), arg<Integer>("itemId")));
    // schemaJson is of kind Json, so the body gets a JSON value, unlike requestJson of
    // import_resources, which arrives as text.
    rows.push_back(command("save_template", Runs::async, inject_state, with_defaults<&save_template>,
                           arg<Text>("profileId"), arg<Optional<Integer>>("templateId"), arg<Text>("name"),
                           arg<Json>("schemaJson"), arg<Text>("instructionsMd")));
    rows.push_back(command("delete_template", Runs::async, inject_state, with_defaults<&delete_template>,
                           arg<Text>("profileId"), arg<Integer>("templateId")));
    rows.push_back(command("list_users", Runs::sync, inject_state, list_users, arg<Text>("profileId")));
    rows.push_back(command("save_user", Runs::async, inject_state, with_defaults<&save_user>, arg<Text>("profileId"),
                           form<UserSave>()));
    rows.push_back(command("delete_user", Runs::async, inject_state, with_defaults<&delete_user>,
                           arg<Text>("profileId"), arg<Integer>("userId")));
    return rows;
}

}  // namespace

// The table is built on the first call, and C++ guarantees that this happens once even if several
// threads call at the same time.
std::span<const CommandRow> command_table() {
    static const std::vector<CommandRow> rows = build_command_table();
    // The span points into the static vector, which is not changed after it is built, so the
    // dispatcher may keep the span and references to rows while the program runs.
    return rows;
}

}  // namespace quorvane
