#include "shell/desktop_shell.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app_data_dir.hpp"
#include "common/program_environment.hpp"
#include "json/value_wipe.hpp"
#include "shell/main_window.hpp"
#include "shell/page_host.hpp"
#include "shell/tray_icon.hpp"
#include "shell/webkit_environment.hpp"

namespace quorvane::shell {

namespace {

GdkPixbuf* embedded_icon(AssetTable assets, std::string* error) {
    const EmbeddedAsset* favicon = find_asset(assets, "/favicon.png");
    if (favicon == nullptr) {
        *error = "the icon /favicon.png is not among the page's files";
        return nullptr;
    }
    auto png = decompress_asset(*favicon);
    if (!png) {
        *error = png.error();
        return nullptr;
    }
    return decode_png_icon(*png, error);
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// The variable's value, or nullptr when it is unset or empty.
const char* set_variable(const char* name) {
    const char* value = g_getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool names_a_display() { return set_variable("DISPLAY") != nullptr || set_variable("WAYLAND_DISPLAY") != nullptr; }

// In a fresh session the accessibility bus starts when GTK's bridge first asks for its address, inside
// gtk_init after the display and its GL were set up, and gtk_init waits for it (25-40 ms). Asked for here
// without waiting, the bus starts while gtk_init does the rest. Not asked when GTK's bridge is off or told
// where the bus is, nor without a display for gtk_init to open. The connection is the session bus
// GApplication registers on, kept until then.
GDBusConnection* start_accessibility_bus() {
    if (g_getenv("NO_AT_BRIDGE") != nullptr || g_getenv("AT_SPI_BUS_ADDRESS") != nullptr || !names_a_display())
        return nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return nullptr;
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    return bus;
}

// Every descriptor past the standard three closes when the new program starts, whoever opened it
// (sockets of the bridge and the node connections, the bus, WebKit's pipes).
void mark_descriptors_close_on_exec() {
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return;
    const int own = ::dirfd(folder);
    while (dirent* entry = ::readdir(folder)) {
        int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(folder);
}

// The bus forgets a closed connection's names on its own time; given back here, the single-instance
// name is free before the new program asks for it.
void release_bus_name(GApplication* application, const std::string& name) {
    GDBusConnection* bus = application ? g_application_get_dbus_connection(application) : nullptr;
    if (bus == nullptr) return;
    GVariant* released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (released != nullptr) g_variant_unref(released);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

struct Delivery {
    DesktopShell* shell;
    std::uint32_t callback;
    JsonValue value;
};

struct Restart {
    DesktopShell* shell;
    std::filesystem::path program;
};

}  // namespace

DesktopShell::DesktopShell(AppContext context, std::span<const CommandRow> commands)
    : context_(std::move(context)),
      runtime_(Runtime::default_threads()),
      dispatcher_(commands, runtime_),
      operations_(context_.version_text) {}

DesktopShell::~DesktopShell() {
    window_.reset();
    page_.reset();
    tray_.reset();
    if (icon_ != nullptr) g_object_unref(icon_);
    if (application_ != nullptr) g_object_unref(application_);
}

std::expected<int, std::string> DesktopShell::run(int argc, char** argv) {
    arguments_.assign(argv, argv + argc);
    const bool has_render_node = has_gpu_render_node();
    const WebKitVersion webkit = running_webkit_version();
    skip_gl_without_gpu(has_render_node);  // these two before any thread that may read the environment
    defer_script_compilation(webkit);
    std::unique_ptr<GDBusConnection, ObjectUnref> session_bus(start_accessibility_bus());
    // The program takes no options: GTK is not shown the command line.
    if (!gtk_init_check(nullptr, nullptr)) {
        // Name the display that failed, or what is missing when there is none to name.
        const char* display = set_variable("DISPLAY");
        return std::unexpected("cannot open display: " +
                               std::string(display != nullptr ? display : "DISPLAY is not set"));
    }
    choose_web_renderer();
    name_missing_render_node(has_render_node, webkit);
    application_ = gtk_application_new(context_.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(application_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);
    return g_application_run(G_APPLICATION(application_), argc, argv);
}

void DesktopShell::on_startup(GApplication* application, gpointer self) {
    auto* shell = static_cast<DesktopShell*>(self);
    // Held only here, in the primary instance: holding earlier keeps a second start from ending.
    g_application_hold(application);
    if (shell->setup_) {
        auto ready = shell->setup_(*shell);
        if (!ready) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         ready.error().c_str());
            shell->exit_process(101);
        }
    }
    shell->create_main_window();
}

int DesktopShell::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
    auto* shell = static_cast<DesktopShell*>(self);
    if (!g_application_command_line_get_is_remote(command_line)) {
        shell->window_->bring_to_front();  // visible at start
        return 0;
    }
    std::vector<std::string> arguments;
    int count = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &count);
    for (int i = 0; i < count; ++i) arguments.emplace_back(argv[i]);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    if (shell->second_start_) shell->second_start_(*shell, std::move(arguments), cwd ? cwd : "");
    return 0;
}

void DesktopShell::create_main_window() {
    auto data_dir = app_data_dir();
    if (!data_dir) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     data_dir.error().c_str());
        exit_process(101);
    }
    page_ = std::make_unique<PageHost>(
        *data_dir, context_.assets, [this](PageCall call) { handle_page_call(std::move(call)); },
        automation_mode_requested());
    if (icon_ == nullptr) {
        std::string ignored;
        icon_ = embedded_icon(context_.assets, &ignored);
    }
    window_ = std::make_unique<MainWindow>(application_, context_.window, icon_, page_->widget());
    page_->load_start_page();
}

void DesktopShell::handle_page_call(PageCall call) {
    if (!call.from_app_origin) {
        call.reply->settle(std::unexpected(command_not_allowed_text(call.name)));
        return;
    }
    if (is_shell_operation(call.name)) {
        operations_.invoke(call.name, call.payload,
                           [reply = std::move(call.reply)](CommandResult result) { reply->settle(result); });
        return;
    }
    Invocation invocation{std::move(call.name), std::move(call.payload), this,
                          [reply = std::move(call.reply)](CommandResult result) {
                              reply->settle(result);
                              // The answer may hold a secret (one fetched from the node); its text has gone.
                              if (result) json::wipe_value_texts(*result);
                          }};
    if (!dispatcher_.invoke_handler(invocation))
        invocation.respond(std::unexpected(command_not_found_text(invocation.name)));
}

std::expected<void, std::string> DesktopShell::create_tray(std::string_view language) {
    if (icon_ == nullptr) {
        std::string error;
        icon_ = embedded_icon(context_.assets, &error);
        if (icon_ == nullptr) return std::unexpected(error);
    }
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
    tray_ = std::make_unique<TrayIcon>(bus, icon_, language, [this](TrayAction action) {
        if (action == TrayAction::show) show_main_window();
        if (action == TrayAction::quit) exit_process(0);
    });
    return {};
}

void DesktopShell::show_main_window() {
    if (!window_) {
        std::fputs("cannot show Quorvane window: main window is missing\n", stderr);
        return;
    }
    window_->bring_to_front();
}

void DesktopShell::exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void DesktopShell::enable_updater(UpdaterSettings settings) {
    std::filesystem::path program = settings.program;
    operations_.enable_updater(UpdaterHost{
        .settings = std::move(settings),
        .pool = &runtime_,
        .deliver = [this](std::uint32_t callback, JsonValue value) { deliver_to_page(callback, std::move(value)); },
        .restart =
            [this, program] {
                auto* restart = new Restart{this, program};
                g_main_context_invoke(
                    nullptr,
                    +[](gpointer data) -> gboolean {
                        auto* job = static_cast<Restart*>(data);
                        job->shell->restart_when_page_caught_up(job->program);
                        delete job;
                        return G_SOURCE_REMOVE;
                    },
                    restart);
            }});
}

void DesktopShell::deliver_to_page(std::uint32_t callback, JsonValue value) {
    // Queued behind every answer and value handed over before it, so that the page sees them in order.
    auto* delivery = new Delivery{this, callback, std::move(value)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* job = static_cast<Delivery*>(data);
            if (job->shell->page_) job->shell->page_->deliver_to_callback(job->callback, job->value);
            delete job;
            return G_SOURCE_REMOVE;
        },
        delivery, nullptr);
}

void DesktopShell::restart_when_page_caught_up(std::filesystem::path program) {
    restart_target_ = std::move(program);
    if (!page_) restart_program(restart_target_);
    // A script run after the deliveries finishes after them; a page that never answers delays it 5 s at most.
    g_timeout_add_seconds(
        5,
        +[](gpointer self) -> gboolean {
            auto* shell = static_cast<DesktopShell*>(self);
            shell->restart_program(shell->restart_target_);
        },
        this);
    webkit_web_view_evaluate_javascript(
        page_->view(), "0", -1, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer self) {
            auto* shell = static_cast<DesktopShell*>(self);
            shell->restart_program(shell->restart_target_);
        },
        this);
}

void DesktopShell::restart_program(const std::filesystem::path& program) {
    release_bus_name(G_APPLICATION(application_), context_.identifier);
    std::fflush(stdout);
    std::fflush(stderr);
    mark_descriptors_close_on_exec();
    std::vector<char*> argv;
    for (auto& argument : arguments_) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ProgramEnvironment environment;
    ::execve(program.c_str(), argv.data(), environment.data());
    std::fprintf(stderr, "cannot restart Quorvane: %s\n", std::strerror(errno));
    exit_process(1);
}

std::expected<std::filesystem::path, std::string> DesktopShell::app_data_dir() const {
    return resolve_app_data_dir(context_.identifier);
}

std::expected<void, std::string> DesktopShell::set_tray_language(std::string_view language) {
    if (!tray_) return std::unexpected(std::string("tray is unavailable"));
    tray_->set_menu_language(language);
    return {};
}

std::optional<std::filesystem::path> DesktopShell::choose_save_path(std::string_view default_name) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, window_ ? window_->window() : nullptr,
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, std::string(default_name).c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(file);
            g_free(file);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

}  // namespace quorvane::shell
