// The application as a user meets it: started under Xvfb with a private session bus, its window,
// its page, its tray, a second start, a close request, restarts and failed starts.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "shell/bus_name.hpp"
#include "shell/gui_session.hpp"
#include "shell/probe_process.hpp"
#include "shell/test_watcher.hpp"
#include "shell/webkit_environment.hpp"
#include "shell/x_session.hpp"
#include "support/bridge_client.hpp"
#include "support/sandbox.hpp"
#include "support/test_node.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using test::ProbeProcess;
using test::read_text_file;
using test::Sandbox;
using test::TestWatcher;
using test::wait_until;
using test::XSession;

const std::string app_folder = "app.quorvane.desktop";
const std::string open_ru = "Открыть Quorvane";
const std::string quit_ru = "Выйти";
constexpr std::uint16_t bridge_port = 39627;

// GET /api/v1/status from the application's bridge with the token it wrote; status 0 when the bridge
// never came up (a minute's guard).
test::RawReply bridge_status(const std::filesystem::path& folder) {
    test::RawReply reply;
    wait_until([&] {
        std::string token = read_text_file(folder / "bridge_token");
        if (token.empty()) return false;
        try {
            test::BridgeClient client(bridge_port);
            reply =
                client.exchange(test::request_text("GET", "/api/v1/status", {{"Authorization", "Bearer " + token}}));
            return true;
        } catch (const std::runtime_error&) {
            return false;  // not listening yet
        }
    });
    return reply;
}

mode_t file_mode(const std::filesystem::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// A listening socket on 127.0.0.1:port for as long as it lives. Connections an earlier test made to the
// bridge leave the port in TIME_WAIT, so the socket reuses the address and tries again for a while.
class TakenPort {
public:
    explicit TakenPort(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int reuse = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        taken_ = wait_until([&] {
            return bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0;
        });
    }
    ~TakenPort() { close(fd_); }
    bool taken() const { return taken_; }

private:
    int fd_;
    bool taken_ = false;
};

bool machine_has_gpu_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// Whether a file whose path holds `part` is mapped into the process.
bool maps_file(pid_t pid, const std::string& part) {
    return read_text_file("/proc/" + std::to_string(pid) + "/maps").find(part) != std::string::npos;
}

// The process `parent` started under this name (as /proc shows it: cut at 15 characters).
std::optional<pid_t> child_named(pid_t parent, const std::string& name) {
    for (const auto& process : test::running_processes()) {
        if (process.parent == parent && process.name == name) return process.pid;
    }
    return std::nullopt;
}

// A variable of the environment the process was started with.
std::optional<std::string> environment_variable(pid_t pid, const std::string& name) {
    std::istringstream environment(read_text_file("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string entry; std::getline(environment, entry, '\0');) {
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

// Whether the WebKitGTK this test runs with is of the series the shell's undocumented settings were measured with.
bool measured_webkit() { return shell::is_measured_webkit_series(shell::running_webkit_version()); }

class ShellGui : public ::testing::Test {
protected:
    std::map<std::string, std::string> environment(const std::string& scenario) {
        return {{"XDG_DATA_HOME", (sandbox.root() / "data").string()},
                {"QUORVANE_PROBE_SCENARIO", scenario},
                {"HOME", sandbox.root().string()}};
    }
    std::filesystem::path errors(const std::string& name) { return sandbox.root() / (name + ".stderr"); }

    // The menu's labels in order.
    static std::vector<std::string> labels(TestWatcher& watcher, const std::string& item) {
        std::vector<std::string> out;
        for (const auto& [id, label] : watcher.menu(item)) out.push_back(label);
        return out;
    }
    static int menu_id(TestWatcher& watcher, const std::string& item, std::size_t index) {
        auto menu = watcher.menu(item);
        return index < menu.size() ? menu[index].first : -1;
    }

    Sandbox sandbox;
};

TEST_F(ShellGui, AFreshStartShowsThePageAndAnswersItsCalls) {
    XSession x;
    ASSERT_TRUE(x.connected());
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("start"), errors("app"));
    JsonValue start = app.report("start");
    ASSERT_TRUE(start.is_object()) << read_text_file(errors("app"));

    EXPECT_EQ(start["title"], "Quorvane");
    EXPECT_EQ(start["marker"], true);
    EXPECT_EQ(start["secure"], true);
    EXPECT_EQ(start["subtle"], true);
    EXPECT_EQ(start["origin"], "quorvane://localhost");
    EXPECT_EQ(start["vault_status"]["ok"],
              JsonValue::parse(R"({"contours":[],"first_run":true,"locked":true,"profiles":[]})"));
    EXPECT_EQ(start["failing"]["type"], "string");
    EXPECT_EQ(
        start["failing"]["err"],
        "invalid args `passphrase` for command `unlock_vault`: command unlock_vault missing required key passphrase");
    EXPECT_EQ(start["unknown"]["type"], "string");
    EXPECT_EQ(start["unknown"]["err"], "Command nope not found");
    EXPECT_EQ(start["version"]["ok"], "1.7.47");
    EXPECT_EQ(start["closed_operation"]["err"], "Command plugin:window|minimize not allowed by ACL");
    EXPECT_EQ(start["bytes"]["err"],
              "invalid args `language` for command `set_ui_language`: command set_ui_language expected a value for key "
              "language but the IPC call used a bytes payload");

    auto folder = sandbox.root() / "data" / app_folder;
    struct stat status;
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(folder / "vault.bin"));

    auto window = x.wait_window("Quorvane", 900);
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(x.wait_viewable(*window, true));
    auto geometry = x.geometry(*window);
    EXPECT_EQ(geometry.width, 1200);
    EXPECT_EQ(geometry.height, 800);
    EXPECT_EQ(geometry.min_width, 900);
    EXPECT_EQ(geometry.min_height, 600);
    // The page tries to leave for a page that would load; it stays, and nothing is fetched from there.
    test::TestNode elsewhere(test::make_self_signed(), test::TestNode::Transport::Http);
    elsewhere.route("GET", "/elsewhere", test::NodeReply::text(200, "<title>Elsewhere</title>"));
    app.send(elsewhere.url() + "/elsewhere");
    app.send("painted");
    JsonValue painted = app.report("painted");
    ASSERT_TRUE(painted.is_object());
    EXPECT_EQ(painted["href"], "quorvane://localhost/");
    EXPECT_EQ(painted["window_refused"], true);
    EXPECT_TRUE(elsewhere.requests().empty());
    // The test page's background colour fills the window below its text.
    auto colour = x.screenshot(std::filesystem::path(QUORVANE_SCREENSHOTS) / "fresh-start.png", *window, 600, 700);
    ASSERT_TRUE(colour.has_value());
    EXPECT_EQ(*colour, (std::array<int, 3>{0xea, 0xf6, 0xee}));
}

// Without a GPU's render node and under an X server without DRI3 (Xvfb), WebKit draws the page in shared memory.
// The application itself then opens no EGL display, so Mesa's drivers (and their LLVM) stay out of its memory.
TEST_F(ShellGui, WithoutAGpuTheApplicationLoadsNoGlDriverOfItsOwn) {
    if (machine_has_gpu_render_node()) GTEST_SKIP() << "this machine has a GPU render node";
    if (!measured_webkit()) GTEST_SKIP() << "another WebKitGTK series: WebKit looks for a render node itself";
    XSession x;
    ASSERT_TRUE(x.connected());
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("start"), errors("app"));
    ASSERT_TRUE(app.report("start").is_object()) << read_text_file(errors("app"));
    auto window = x.wait_window("Quorvane", 900);
    ASSERT_TRUE(window.has_value());
    // The page is drawn all the same: its background colour fills the window below its text.
    EXPECT_TRUE(wait_until([&] {
        auto colour = x.screenshot(std::filesystem::path(QUORVANE_SCREENSHOTS) / "without-gpu.png", *window, 600, 700);
        return colour == std::array<int, 3>{0xea, 0xf6, 0xee};
    }));
    EXPECT_FALSE(maps_file(app.pid(), "libEGL_mesa"));
    EXPECT_FALSE(maps_file(app.pid(), "_dri.so"));
}

// WebKit's web and network processes start with no library preloaded, and with WebKit's undocumented settings
// (no render node to look for without a GPU, scripts compiled once they run hot) only on the WebKitGTK series
// they were measured with. Xvfb has no DRI3, so the page is drawn in shared memory.
TEST_F(ShellGui, WebKitsProcessesPreloadNothingAndGetTheMeasuredSettingsOnlyOnTheirSeries) {
    XSession x;
    ASSERT_TRUE(x.connected());
    auto environment = this->environment("start");
    for (const char* name : {"LD_PRELOAD", "JSC_thresholdForJITAfterWarmUp", "WEBKIT_WEB_RENDER_DEVICE_FILE",
                             "WEBKIT_DISABLE_DMABUF_RENDERER"})
        environment[name] = "";
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment, errors("app"));
    ASSERT_TRUE(app.report("start").is_object()) << read_text_file(errors("app"));
    const bool measured = measured_webkit();
    using Expected = std::optional<std::string>;
    const Expected render_device = measured && !machine_has_gpu_render_node() ? Expected("none") : std::nullopt;
    const Expected threshold = measured ? Expected("20000") : std::nullopt;
    for (const std::string process : {"WebKitWebProces", "WebKitNetworkPr"}) {
        SCOPED_TRACE(process);
        std::optional<pid_t> child;
        ASSERT_TRUE(wait_until([&] { return (child = child_named(app.pid(), process)).has_value(); }));
        EXPECT_EQ(environment_variable(*child, "LD_PRELOAD"), std::nullopt);
        EXPECT_EQ(environment_variable(*child, "WEBKIT_DISABLE_DMABUF_RENDERER"), Expected("1"));
        EXPECT_EQ(environment_variable(*child, "WEBKIT_WEB_RENDER_DEVICE_FILE"), render_device);
        EXPECT_EQ(environment_variable(*child, "JSC_thresholdForJITAfterWarmUp"), threshold);
    }
}

// The page's code is compiled once it runs hot, not while it is only warm: of the test page's two functions, the
// one run a few hundred times stays interpreted and the one run some thousands of times is compiled. A threshold
// the environment names is kept: with JavaScriptCore's own, both are compiled. JavaScriptCore reports each
// compiled function on the web process's standard error, which is the application's. On another WebKitGTK series
// than the one the threshold was measured with, JavaScriptCore's own applies.
TEST_F(ShellGui, ThePageCompilesWhatRunsHotAndNotWhatIsOnlyWarm) {
    XSession x;
    ASSERT_TRUE(x.connected());
    struct Case {
        std::string threshold;  // empty: not named in the environment
        bool warm_compiled;
    };
    for (const auto& [threshold, warm_compiled] : {Case{"", !measured_webkit()}, Case{"500", true}}) {
        SCOPED_TRACE("threshold '" + threshold + "'");
        auto environment = this->environment("warm");
        environment["JSC_thresholdForJITAfterWarmUp"] = threshold;
        environment["JSC_reportBaselineCompileTimes"] = "1";
        auto log = errors("warm" + threshold);
        ProbeProcess app(QUORVANE_PROBE_BINARY, environment, log);
        ASSERT_TRUE(app.report("warm").is_object()) << read_text_file(log);
        auto compiled = [&](const std::string& function) {
            return read_text_file(log).find("Optimized " + function + "#") != std::string::npos;
        };
        // Compilation runs beside the page and is reported when done; the warm function's, had it started, would
        // have started first.
        EXPECT_TRUE(wait_until([&] { return compiled("hot_function"); })) << read_text_file(log);
        if (warm_compiled) EXPECT_TRUE(wait_until([&] { return compiled("warm_function"); }));
        else EXPECT_FALSE(compiled("warm_function"));
    }
}

TEST_F(ShellGui, ASecondStartBringsTheHiddenWindowBackAndEnds) {
    XSession x;
    ProbeProcess first(QUORVANE_PROBE_BINARY, environment("idle"), errors("first"));
    ASSERT_TRUE(first.report("ready").is_object()) << read_text_file(errors("first"));
    auto window = x.wait_window("Quorvane", 900);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(x.wait_viewable(*window, true));

    x.request_close(*window);
    EXPECT_FALSE(x.wait_viewable(*window, false));
    EXPECT_TRUE(first.running());

    ProbeProcess second(QUORVANE_PROBE_BINARY, environment("idle"), errors("second"),
                        {"--some", "arguments", "quorvane://x"});
    EXPECT_EQ(second.wait_exit(), 0) << read_text_file(errors("second"));
    EXPECT_TRUE(x.wait_viewable(*window, true));
    EXPECT_TRUE(first.running());
    // The first process still answers its page.
    first.send("still here");
    EXPECT_EQ(first.report("next")["line"], "still here");
}

// The accessibility bus of the fresh session is started before GTK asks for it: the application is still
// what a screen reader finds there, by its name.
TEST_F(ShellGui, AFreshSessionsAccessibilityRegistryListsTheApplication) {
    XSession x;
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("idle"), errors("app"));
    ASSERT_TRUE(app.report("ready").is_object()) << read_text_file(errors("app"));
    ASSERT_TRUE(x.wait_window("Quorvane", 900).has_value());
    std::vector<std::string> names;
    EXPECT_TRUE(wait_until([&] { return !(names = test::accessible_application_names()).empty(); }));
    EXPECT_EQ(names, (std::vector<std::string>{"quorvane_probe"}));
}

TEST_F(ShellGui, TheTrayItemCarriesTheMenuInBothLanguagesShowsTheWindowAndQuits) {
    XSession x;
    TestWatcher watcher;
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("tray"), errors("app"));
    auto item = watcher.wait_item();
    ASSERT_TRUE(item.has_value()) << read_text_file(errors("app"));
    EXPECT_EQ(watcher.tooltip_title(*item), "Quorvane");

    JsonValue refused = app.report("refused");
    ASSERT_TRUE(refused.is_object()) << read_text_file(errors("app"));
    for (const char* language : {"EN", "en-GB", "ru "})
        EXPECT_EQ(refused["refused"][language]["err"], "unsupported interface language") << language;
    EXPECT_EQ(labels(watcher, *item), (std::vector<std::string>{open_ru, quit_ru}));

    app.send("english");
    JsonValue english = app.report("english");
    EXPECT_EQ(english["result"], JsonValue::parse(R"({"ok":null})"));
    EXPECT_EQ(labels(watcher, *item), (std::vector<std::string>{"Open Quorvane", "Quit"}));

    // A close request hides the window; the process and its tray item stay.
    auto window = x.wait_window("Quorvane", 900);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(x.wait_viewable(*window, true));
    x.request_close(*window);
    EXPECT_FALSE(x.wait_viewable(*window, false));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(watcher.tooltip_title(*item), "Quorvane");
    // So does the bridge, with its token file readable by the user only.
    auto folder = sandbox.root() / "data" / app_folder;
    test::RawReply status = bridge_status(folder);
    EXPECT_EQ(status.status, 200u) << read_text_file(errors("app"));
    EXPECT_EQ(status.body, R"({"locked":true,"version":"0.6"})");
    EXPECT_EQ(file_mode(folder / "bridge_token"), 0600u);

    watcher.activate(*item);
    EXPECT_TRUE(x.wait_viewable(*window, true));

    watcher.click_menu_item(*item, menu_id(watcher, *item, 1));
    EXPECT_EQ(app.wait_exit(), 0);
}

TEST_F(ShellGui, CallsArrivingDuringANestedLoopWaitAndRunInOrder) {
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("nested"), errors("app"));
    JsonValue nested = app.report("nested");
    ASSERT_TRUE(nested.is_object()) << read_text_file(errors("app"));
    EXPECT_EQ(nested["results"], JsonValue::parse(R"([null,
        {"id":1,"position":1,"during_nested":false},
        {"id":2,"position":2,"during_nested":false},
        {"id":3,"position":3,"during_nested":false}])"));
}

TEST_F(ShellGui, AnswersOfAMebibyteAndMoreArriveWhole) {
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("large"), errors("app"));
    JsonValue large = app.report("large");
    ASSERT_TRUE(large.is_object()) << read_text_file(errors("app"));
    // A piece is 13 characters in JavaScript (the key is two UTF-16 units) and 23 bytes of answer text:
    // 40,000 of them stay under a mebibyte, 200,000 go over it; with 100 letters before each, the text over
    // a mebibyte is mostly ASCII and travels with its other characters escaped.
    EXPECT_EQ(large["answers"], JsonValue::parse(R"([{"repeats":1,"padding":0,"length":13,"same":true},
        {"repeats":40000,"padding":0,"length":520000,"same":true},
        {"repeats":200000,"padding":0,"length":2600000,"same":true},
        {"repeats":40000,"padding":100,"length":4520000,"same":true}])"));
}

TEST_F(ShellGui, AnUnchangedLargeTreeAskedForAgainIsTheValueThePageHolds) {
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("kept"), errors("app"));
    JsonValue kept = app.report("kept");
    ASSERT_TRUE(kept.is_object()) << read_text_file(errors("app"));
    EXPECT_EQ(kept["revisions"], JsonValue::parse(R"([["a",1],["a",1],["a",2],["a",2],["b",2],["a",2]])"));
    EXPECT_EQ(kept["entries"], JsonValue::parse("[40000,40000,40000]"));
    EXPECT_EQ(kept["again_is_first"], true);
    EXPECT_EQ(kept["changed_is_new"], true);
    EXPECT_EQ(kept["changed_again_is_changed"], true);
    // Another profile's tree took the page's one kept place, so the first profile's came as text again.
    EXPECT_EQ(kept["back_is_new"], true);
    EXPECT_EQ(kept["last_entry"], JsonValue::parse(R"({"id":39999,"name":"запись 39999"})"));
}

TEST_F(ShellGui, LocalStorageSurvivesARestartWithTheSameDataFolder) {
    TestWatcher watcher;
    {
        ProbeProcess app(QUORVANE_PROBE_BINARY, environment("storage_write"), errors("write"));
        auto item = watcher.wait_item();
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(app.report("written")["value"], "en") << read_text_file(errors("write"));
        watcher.click_menu_item(*item, menu_id(watcher, *item, 1));
        ASSERT_EQ(app.wait_exit(), 0);
    }
    ProbeProcess again(QUORVANE_PROBE_BINARY, environment("storage_read"), errors("read"));
    EXPECT_EQ(again.report("read")["value"], "en") << read_text_file(errors("read"));
}

TEST_F(ShellGui, ABridgePortAlreadyTakenStopsOnlyTheBridge) {
    TakenPort port(bridge_port);
    ASSERT_TRUE(port.taken()) << "127.0.0.1:39627 is in use by another program";
    XSession x;
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("idle"), errors("app"));
    ASSERT_TRUE(app.report("ready").is_object()) << read_text_file(errors("app"));
    const std::string line = "quorvane bridge stopped: cannot bind 127.0.0.1:39627: Address already in use\n";
    EXPECT_TRUE(wait_until([&] { return read_text_file(errors("app")).find(line) != std::string::npos; }))
        << read_text_file(errors("app"));
    // The window and the page's calls go on without the bridge.
    auto window = x.wait_window("Quorvane", 900);
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(x.wait_viewable(*window, true));
    app.send("after the bridge");
    EXPECT_EQ(app.report("next")["line"], "after the bridge");
    EXPECT_TRUE(app.running());
}

TEST_F(ShellGui, WithoutADisplayTheClientFailsWithItsLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "quorvane client failed: cannot open display: DISPLAY is not set\n"},
        {":4093", "quorvane client failed: cannot open display: :4093\n"},  // no server there
    };
    for (const auto& [display, line] : cases) {
        auto env = environment("idle");
        env["DISPLAY"] = display;
        env["WAYLAND_DISPLAY"] = "";
        ProbeProcess app(QUORVANE_PROBE_BINARY, env, errors("app"));
        EXPECT_EQ(app.wait_exit(), 1) << display;
        EXPECT_TRUE(read_text_file(errors("app")).ends_with(line)) << read_text_file(errors("app"));
    }
}

TEST_F(ShellGui, ADataFolderUnderARegularFileFailsTheSetUp) {
    std::ofstream(sandbox.root() / "data") << "not a folder";
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("idle"), errors("app"));
    EXPECT_EQ(app.wait_exit(), 101);
    EXPECT_TRUE(read_text_file(errors("app"))
                    .ends_with("Failed to setup app: error encountered during setup hook: Not a directory\n"))
        << read_text_file(errors("app"));
}

// Resident memory of a process and its descendants (the web and network processes), in KiB.
long resident_kib(pid_t root) {
    const auto processes = test::running_processes();
    std::map<pid_t, pid_t> parents;
    for (const auto& process : processes) parents[process.pid] = process.parent;
    long total = 0;
    for (const auto& process : processes) {
        bool ours = false;
        for (pid_t p = process.pid; p > 1 && !ours; p = parents.count(p) ? parents[p] : 0) ours = p == root;
        if (!ours) continue;
        std::string status = read_text_file("/proc/" + std::to_string(process.pid) + "/status");
        auto at = status.find("VmRSS:");
        if (at == std::string::npos) continue;
        long kib = std::atol(status.c_str() + at + 6);
        std::printf("  %s: %ld KiB\n", process.name.c_str(), kib);
        total += kib;
    }
    return total;
}

// Start-up to the page's first frame, resident memory when idle, and the round trip of a trivial
// call from the page; printed, never asserted (run with --gtest_also_run_disabled_tests).
TEST_F(ShellGui, DISABLED_MeasureStartupMemoryAndDispatch) {
    auto started = std::chrono::steady_clock::now();
    ProbeProcess app(QUORVANE_PROBE_BINARY, environment("measure"), errors("app"));
    ASSERT_TRUE(app.report("loaded").is_object());
    auto first_frame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    JsonValue measured = app.report("measured");
    ASSERT_TRUE(measured.is_object());
    std::printf("start-up to first frame: %.0f ms\n", first_frame.count());
    std::printf("shell operation round trip: %s ms\n", measured["shell_operation_ms"].dump().c_str());
    std::printf("vault_status round trip: %s ms\n", measured["vault_status_ms"].dump().c_str());
    std::this_thread::sleep_for(std::chrono::seconds(3));  // settle before reading memory
    std::printf("resident memory, idle: %ld KiB (with web and network processes)\n", resident_kib(app.pid()));
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::test::run_tests_in_gui_session(argc, argv); }
