#include "lib.hpp"

#include <cstdio>

#include "app_config.hpp"
#include "app_data_dir.hpp"
#include "bridge/bridge_server.hpp"
#include "common/error_line.hpp"
#include "open_file_limit.hpp"
#include "shell/desktop_shell.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

std::string map_app_data_dir_error(std::string_view error) {
    return "cannot resolve app data dir: " + std::string(error);
}

std::expected<void, std::string> setup_app(shell::DesktopShell& shell) {
    if (auto tray = shell.create_tray("ru"); !tray) return std::unexpected(tray.error());
    auto dir = shell.app_data_dir();
    if (!dir) return std::unexpected(map_app_data_dir_error(dir.error()));
    if (auto created = create_app_data_dir(*dir); !created) return std::unexpected(created.error());
    SharedVaultStore store = new_shared_vault_store(*dir / "vault.bin");
    shell.manage(CommandContext{store});
    // Detached: nobody waits for the bridge; when it ends it says so and the rest goes on without it.
    BridgeEndpoint endpoint;
    endpoint.served = shell.served_bridge_token();
    run_bridge_task(shell.runtime().io_context(), *dir, store, std::move(endpoint));
    return {};
}

void show_main_window_on_second_instance(shell::DesktopShell& shell, std::vector<std::string>, std::string) {
    shell.show_main_window();
}

int run(const ShellSetup& setup, int argc, char** argv) {
    // Without it a local process holding connections or files could exhaust the usual 1,024; the rest
    // still runs when the raise is refused.
    if (auto raised = raise_open_file_limit(); !raised) report_error_line(raised.error());
    AppContext context = create_context_on_large_stack(setup.assets);
    if (setup.version) context.version_text = *setup.version;
    // Taken now: a replaced or moved file later must not change which file an update replaces.
    auto program = running_program_path();
    UpdaterSettings updater = setup.updater(program.value_or(std::filesystem::path()), context.version_text);
    if (!program) updater.enabled = false;
    shell::DesktopShell shell(std::move(context), setup.commands);
    shell.enable_updater(std::move(updater));
    shell.on_second_start(show_main_window_on_second_instance);
    shell.on_setup(setup_app);
    auto status = shell.run(argc, argv);
    if (!status) {
        std::fprintf(stderr, "quorvane client failed: %s\n", status.error().c_str());
        return 1;
    }
    // A second start that handed over ends here; GLib's process-wide state is left to the system.
    shell.exit_process(*status);
}

}  // namespace quorvane
