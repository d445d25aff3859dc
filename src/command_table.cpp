#include "command_table.hpp"

#include <vector>

#include "commands/profile_cmds.hpp"
#include "commands/vault_cmds.hpp"
#include "tray.hpp"

namespace quorvane {

namespace {

using namespace args;

std::vector<CommandRow> build_command_table() {
    std::vector<CommandRow> rows;
    // Rows stand in dispatch order; a command joins the table when its body exists.
    rows.push_back(command("set_ui_language", Runs::sync, inject_app, set_ui_language, arg<Text>("language")));
    rows.push_back(command("vault_status", Runs::sync, inject_state, vault_status));
    rows.push_back(command("unlock_vault", Runs::sync, inject_state, unlock_vault, arg<Text>("passphrase")));
    rows.push_back(command("try_auto_unlock", Runs::sync, inject_state, try_auto_unlock));
    rows.push_back(command("lock_vault", Runs::sync, inject_state, lock_vault));
    rows.push_back(command("create_local_profile", Runs::sync, inject_state, create_local_profile, arg<Text>("name")));
    rows.push_back(command("rename_profile", Runs::sync, inject_state, rename_profile, arg<Text>("profileId"),
                           arg<Text>("name")));
    rows.push_back(command("remove_profile", Runs::async, inject_state, remove_profile, arg<Text>("profileId")));
    rows.push_back(command("get_tree", Runs::sync, inject_state, get_tree, arg<Text>("profileId")));
    return rows;
}

}  // namespace

std::span<const CommandRow> command_table() {
    static const std::vector<CommandRow> rows = build_command_table();
    return rows;
}

}  // namespace quorvane
