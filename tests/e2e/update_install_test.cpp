// The self-update in the real application, run from a copy of the program in a private folder: the page
// offers the release of a local HTTPS feed, the user confirms the install in the updates dialog, the
// download's progress shows in the page, and the restart starts the new program in place of the copy.
// The package's program is the restart report: it records what it inherited (arguments, descriptors, the
// bridge's port and the single-instance name) and becomes the application of the next version, whose
// window comes back. A package altered after signing leaves the copy as it was and the page shows why.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "e2e/app_steps.hpp"
#include "e2e/restart_checks.hpp"
#include "json/json_value.hpp"
#include "shell/bus_name.hpp"
#include "shell/gui_session.hpp"
#include "shell/probe_process.hpp"
#include "support/test_node.hpp"
#include "support/update_fixtures.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using test::button;
using test::change_time_ns;
using test::command_line;
using test::first_frames;
using test::NodeReply;
using test::process_running;
using test::WebDriverSession;

constexpr const char* app_name = "app.quorvane.desktop";
constexpr const char* failure_notice = "Обновление не выполнено. Проверьте соединение и повторите проверку.";

// Whether both files hold the same bytes, read in pieces (the sanitizer build's program is large).
bool same_bytes(const std::filesystem::path& left, const std::filesystem::path& right) {
    std::ifstream a(left, std::ios::binary), b(right, std::ios::binary);
    if (!a || !b) return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    while (true) {
        a.read(x.data(), std::streamsize(x.size()));
        b.read(y.data(), std::streamsize(y.size()));
        if (a.gcount() != b.gcount()) return false;
        if (!std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) return false;
        if (a.gcount() == 0) return true;
    }
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class UpdateInstall : public test::AppRun {
protected:
    UpdateInstall() {
        std::filesystem::create_directories(install_folder);
        std::filesystem::copy_file(QUORVANE_UPDATE_TEST_APP, copy);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
        std::ofstream(anchor) << ca.certificate().certificate_pem;

        const std::string new_program = std::string(as_text(test::read_file(QUORVANE_RESTART_REPORT_BINARY)));
        package = test::gzip_compress(test::tar_archive({test::TarEntry{.name = "quorvane", .data = new_program}}));
        signature = test::sign_minisign(key, as_bytes(package), test::MinisignAlgorithm::prehashed).setting();
        json::JsonValue feed{{"version", "1.7.48"},
                             {"notes", "Быстрее синхронизация"},
                             {"pub_date", "2026-12-19T10:00:00Z"},
                             {"url", node.url() + "/quorvane.tar.gz"},
                             {"signature", signature}};
        node.route("GET", "/stable/latest.json", NodeReply::json(200, feed.dump()));

        extra = {{"QUORVANE_TEST_UPDATE_FEED", node.url() + "/stable/latest.json"},
                 {"QUORVANE_TEST_UPDATE_KEY", key.public_key_setting()},
                 {"QUORVANE_TEST_UPDATE_ANCHOR", anchor.string()},
                 {"QUORVANE_TEST_NEXT_APP", QUORVANE_UPDATE_TEST_APP},
                 {"QUORVANE_TEST_RESTART_REPORT", report.string()},
                 {"QUORVANE_TEST_BRIDGE_PORT", std::to_string(bridge_port)},
                 {"QUORVANE_REPORT_FIRST_FRAME", "1"}};
    }

    ~UpdateInstall() override {
        // A restarted program is no longer the driver's browser: it is ended here (the process keeps its id).
        if (restarted_pid) {
            ::kill(*restarted_pid, SIGTERM);
            wait_until_gone();
        }
    }

    // From the top bar's offer to the confirmed install, as a user does it.
    std::string confirm_install(WebDriverSession& page) {
        if (auto done = click(page, button("Обновить 1.7.48")); !done.empty()) return done + "\n" + log();
        if (auto shown = page.find(test::with_text("Доступна версия 1.7.48")); !shown) return shown.error();
        if (auto done = click(page, button("Обновить")); !done.empty()) return done;
        return click(page, button("Установить и перезапустить"));
    }

    std::filesystem::path install_folder = sandbox.root() / "install";
    std::filesystem::path copy = install_folder / "quorvane";
    std::filesystem::path anchor = sandbox.root() / "anchor.pem";
    std::filesystem::path report = sandbox.root() / "restart.json";
    test::TestCa ca;
    test::TestNode node{ca.issue({.common_name = "127.0.0.1"})};
    test::MinisignKeyPair key = test::make_minisign_key();
    std::string package;
    std::string signature;
    std::optional<pid_t> restarted_pid;
};

TEST_F(UpdateInstall, TheConfirmedUpdateShowsItsProgressAndRestartsIntoTheNewProgramsWindow) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    const std::size_t held_at = package.size() / 2;
    test::ReplyHold hold;
    node.route("GET", "/quorvane.tar.gz", NodeReply::text(200, package, "application/gzip").held_after(held_at, hold));

    auto session = driver().start_session(copy.string());
    ASSERT_TRUE(session) << session.error() << "\n" << log();
    WebDriverSession& page = **session;
    auto original = process_running(copy);
    ASSERT_TRUE(original) << "no process runs the copy";
    restarted_pid = original;  // from here on the install may restart it, whatever the test's end
    const std::vector<std::string> arguments = command_line(*original);
    ASSERT_EQ(confirm_install(page), "") << screen(page);

    // Held half-way, the page shows what has come so far (the client may keep the last piece of it).
    const std::string progress_script = R"(
        const bar = document.querySelector('[role=status] progress');
        return bar ? [bar.value, bar.max, bar.parentElement.innerText.trim()] : null;)";
    json::JsonValue shown;
    bool reached = test::wait_until([&] {
        auto seen = page.execute(progress_script);
        shown = seen ? *seen : json::JsonValue(seen.error());
        return shown.is_array() && shown[0].is_number() && shown[0].get<double>() > 0;
    });
    ASSERT_TRUE(reached) << shown.dump() << "\n" << screen(page);
    const double received = shown[0].get<double>();
    EXPECT_LE(received, double(held_at));
    EXPECT_EQ(shown[1], package.size());
    // Megabytes to one decimal as the page writes them: a tie (such as 256 KiB, 0.25) rounds up, where
    // printf would round it to even.
    const std::uint64_t tenths = (std::uint64_t(received) * 10 + (1 << 19)) >> 20;
    const std::string size = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    EXPECT_EQ(shown[2], "Загружаем: " + size + " МБ");
    hold.release();

    // The copy's process becomes the new program, which found only the standard descriptors open and
    // the bridge's port and the application's bus name free.
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(report); })) << log();
    auto found = json::JsonValue::parse(test::read_text_file(report), nullptr, false);
    ASSERT_TRUE(found.is_object()) << test::read_text_file(report);
    EXPECT_EQ(found["pid"], *original);
    EXPECT_EQ(found["version"], "1.7.48");
    EXPECT_EQ(found["argv"], json::JsonValue(arguments));
    EXPECT_EQ(found["descriptors"], json::JsonValue::array({0, 1, 2}));
    EXPECT_EQ(found["bridgePortFree"], true) << found.dump();
    EXPECT_EQ(found["busNameOwned"], false);
    EXPECT_TRUE(same_bytes(copy, QUORVANE_RESTART_REPORT_BINARY));
    EXPECT_EQ(std::filesystem::status(copy).permissions(), std::filesystem::perms(0755));
    EXPECT_EQ(folder_names(install_folder), std::vector<std::string>{"quorvane"});

    // The next version's window comes back: it owns the application's name again and paints.
    EXPECT_TRUE(test::wait_until([] { return test::bus_name_has_owner(app_name); })) << log();
    ASSERT_TRUE(test::wait_until([&] { return first_frames(log()).size() == 2; })) << log();
    auto frames = first_frames(log());
    const long long replaced = change_time_ns(copy);
    std::printf(
        "from the program's replacement (just before \"Finished\") to the new program's start: %.1f ms, "
        "to the new window's first frame: %.1f ms (this build)\n",
        double(found["startedNs"].get<long long>() - replaced) / 1e6, double(frames[1] - replaced) / 1e6);
}

TEST_F(UpdateInstall, APackageAlteredAfterSigningLeavesTheCopyAsItWasAndThePageSaysWhy) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    std::string tampered = package;
    tampered[tampered.size() / 2] ^= 0x01;
    node.route("GET", "/quorvane.tar.gz", NodeReply::text(200, tampered, "application/gzip"));

    auto session = driver().start_session(copy.string());
    ASSERT_TRUE(session) << session.error() << "\n" << log();
    WebDriverSession& page = **session;
    auto original = process_running(copy);
    ASSERT_TRUE(original);
    ASSERT_EQ(confirm_install(page), "") << screen(page);

    // The notice, and behind its details the updater's text in the page's language.
    auto alert =
        page.find("//*[@role='alert' and starts-with(normalize-space(), " + test::xpath_literal(failure_notice) + ")]");
    ASSERT_TRUE(alert) << alert.error() << "\n" << screen(page);
    ASSERT_EQ(click(page, "//*[@role='alert']//summary[normalize-space()='Подробности ошибки']"), "");
    EXPECT_EQ(wait_text(page, "//*[@role='alert']//pre", "Пакет обновления не совпадает со своей подписью"),
              "Пакет обновления не совпадает со своей подписью");
    EXPECT_EQ(node.count("GET", "/quorvane.tar.gz"), 1u);

    // The text the page gets from the install, as the updater gives it.
    auto refused = page.execute_async(R"(
        const done = arguments[arguments.length - 1];
        const ipc = window.__QUORVANE_INTERNALS__;
        ipc.invoke('plugin:updater|check', { timeout: 30000 })
          .then((offer) => ipc.invoke('plugin:updater|download_and_install', { onEvent: '__CHANNEL__:1', rid: offer.rid }))
          .then(() => done('installed'), (error) => done(String(error)));)");
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(*refused, "the update package does not match its signature");
    EXPECT_EQ(node.count("GET", "/quorvane.tar.gz"), 2u);

    EXPECT_TRUE(same_bytes(copy, QUORVANE_UPDATE_TEST_APP));
    EXPECT_EQ(folder_names(install_folder), std::vector<std::string>{"quorvane"});
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_EQ(process_running(copy), original);
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::test::run_tests_in_gui_session(argc, argv); }
