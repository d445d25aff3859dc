#include "command_table.hpp"

#include <vector>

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
    return rows;
}

}  // namespace

std::span<const CommandRow> command_table() {
    static const std::vector<CommandRow> rows = build_command_table();
    return rows;
}

}  // namespace quorvane
