#pragma once
// The desktop shell over GTK 3 and WebKitGTK: the single-instance application (a second start hands
// its command line to the first and ends with code 0), window "main" with its page host, the tray
// icon, the worker pool, and the routing of page calls to the shell's own operations or the
// command dispatcher.

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app_config.hpp"
#include "app_handle.hpp"
#include "bridge/bridge_token.hpp"
#include "command_dispatch.hpp"
#include "runtime.hpp"
#include "shell_operations.hpp"

namespace quorvane::shell {

class MainWindow;
class PageHost;
class TrayIcon;
struct PageCall;

class DesktopShell final : public AppHandle {
public:
    using SetupHook = std::function<std::expected<void, std::string>(DesktopShell&)>;
    using SecondStartHook =
        std::function<void(DesktopShell&, std::vector<std::string> arguments, std::string working_directory)>;

    DesktopShell(AppContext context, std::span<const CommandRow> commands);
    ~DesktopShell() override;

    void on_second_start(SecondStartHook hook) { second_start_ = std::move(hook); }
    void on_setup(SetupHook hook) { setup_ = std::move(hook); }

    // Runs the event loop; the process ends inside it (quit, or a failed set-up). An error is
    // returned when the shell cannot run at all (no display).
    std::expected<int, std::string> run(int argc, char** argv);

    // Set-up services.
    std::expected<void, std::string> create_tray(std::string_view language);
    void manage(CommandContext context) { dispatcher_.manage(std::move(context)); }
    Runtime& runtime() { return runtime_; }
    // The bridge task records here the token it serves with.
    const std::shared_ptr<ServedBridgeToken>& served_bridge_token() const { return served_bridge_token_; }
    const AppContext& context() const { return context_; }

    // Brings window "main" to the front; problems go to standard error only.
    void show_main_window();
    // Ends the process with this code at once, without running static destructors.
    [[noreturn]] void exit_process(int code);
    // Offers the updater's operations to the page; a successful install restarts the program.
    void enable_updater(UpdaterSettings settings);
    // Ends the event loop as the tray's quit does and runs `program` in place of this process with the
    // same arguments and the environment it was started with: no descriptor is inherited and the
    // single-instance name is given back first.
    [[noreturn]] void restart_program(const std::filesystem::path& program);

    // AppHandle
    std::expected<std::filesystem::path, std::string> app_data_dir() const override;
    std::expected<void, std::string> set_tray_language(std::string_view language) override;
    std::optional<std::filesystem::path> choose_save_path(std::string_view default_name) override;
    bool bridge_serves(std::string_view token) const override { return served_bridge_token_->serves(token); }

private:
    static void on_startup(GApplication*, gpointer self);
    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
    void create_main_window();
    void handle_page_call(PageCall call);
    // Hands one value to a page callback on the main thread, after those handed over before it.
    void deliver_to_page(std::uint32_t callback, JsonValue value);
    // On the main thread, once the page has taken what was sent before: restart_program.
    void restart_when_page_caught_up(std::filesystem::path program);

    AppContext context_;
    Runtime runtime_;
    CommandDispatcher dispatcher_;
    ShellOperations operations_;
    std::vector<std::string> arguments_;  // the command line, for a restart
    std::filesystem::path restart_target_;
    std::shared_ptr<ServedBridgeToken> served_bridge_token_ = std::make_shared<ServedBridgeToken>();
    GtkApplication* application_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<PageHost> page_;
    std::unique_ptr<MainWindow> window_;
    SetupHook setup_;
    SecondStartHook second_start_;
};

}  // namespace quorvane::shell
