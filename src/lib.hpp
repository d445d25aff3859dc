#pragma once
// Start-up and shutdown: assembles the desktop shell, runs its set-up step (tray, data folder, the
// one shared store, the browser bridge) and its event loop until the tray's "quit".

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_dispatch.hpp"
#include "embedded_assets.hpp"
#include "updater/updater.hpp"

namespace quorvane {

namespace shell {
class DesktopShell;
}

struct ShellSetup {
    AssetTable assets;                     // the page's files
    std::span<const CommandRow> commands;  // the dispatch table
    // The self-updater's settings for the running program's file and version; the build's own unless a
    // test program points them at a test feed.
    std::function<UpdaterSettings(std::filesystem::path program, std::string version)> updater =
        built_in_updater_settings;
    // The version reported in place of the configured one (test programs only).
    std::optional<std::string> version;
};

// Raises the open-file limit to the hard limit, builds the context, assembles and runs the shell.
// Returns the process's exit code when the loop ends by itself; "quorvane client failed: …" and 1 when
// the shell cannot run.
int run(const ShellSetup& setup, int argc, char** argv);

// "cannot resolve app data dir: " and the error's text.
std::string map_app_data_dir_error(std::string_view error);

// The set-up step, in order: tray, data folder (created 0700 with its parents), the shared store
// for "vault.bin" registered as managed state, the bridge task.
std::expected<void, std::string> setup_app(shell::DesktopShell& shell);

// The single-instance callback: brings the window back; the arguments are not looked at.
void show_main_window_on_second_instance(shell::DesktopShell& shell, std::vector<std::string> arguments,
                                         std::string working_directory);

}  // namespace quorvane
