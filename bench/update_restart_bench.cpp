// The self-update's restart in the real application: from the moment the new program is in place (its
// rename, which "Finished" follows at once) to the new program's start and to the new window's first
// frame, median of five rounds. Each round starts the update test program from a fresh copy and data
// folder through WebKitWebDriver, confirms the update in the page against a local HTTPS feed, and waits
// for the restart report and the new window; the new program is ended afterwards.
//   dbus-run-session -- xvfb-run -a build/release/bench/update_restart_bench [rounds=5]

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "e2e/app_steps.hpp"
#include "e2e/restart_checks.hpp"
#include "e2e/web_driver.hpp"
#include "shell/bus_name.hpp"
#include "support/test_node.hpp"
#include "support/update_fixtures.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace quorvane;

// Both figures count from the same moment, the replacement of the program file, so the second
// includes the first and they must not be added.
struct Figures {
    double to_start_ms = 0;
    double to_frame_ms = 0;
};

// One update from start to cleanup. The object owns the temporary folder, the feed's server and
// the process id of the new program, and is meant for a single run() call, since the folder and
// the restart report are not renewed between calls.
class Round {
public:
    Round() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-restart-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
    }
    ~Round() {
        // The id stays 0 until a report was read, and kill with 0 would signal this benchmark's
        // own process group.
        if (restarted_ > 0) {
            ::kill(restarted_, SIGTERM);
            // Waits for the ended program to give up its bus name, so that the next round does not
            // start while the name is still owned.
            test::wait_until([] { return !test::bus_name_has_owner("app.quorvane.desktop"); });
        }
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The figures of one update, or a text saying what failed.
    std::expected<Figures, std::string> run() {
        // The update replaces this copy, so the built test program stays unchanged for the next
        // round.
        const auto copy = root_ / "install" / "quorvane";
        const auto report = root_ / "restart.json";
        const auto errors = root_ / "app.stderr";
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy_file(QUORVANE_UPDATE_TEST_APP, copy);
        std::ofstream(root_ / "anchor.pem") << ca_.certificate().certificate_pem;

        // A fresh key for each round: it signs the package, and its public half reaches the
        // program through the environment below.
        auto key = test::make_minisign_key();
        const std::string program = test::read_text_file(QUORVANE_RESTART_REPORT_BINARY);
        const std::string package =
            test::gzip_compress(test::tar_archive({test::TarEntry{.name = "quorvane", .data = program}}));
        json::JsonValue feed{
            {"version", "1.7.48"},
            {"pub_date", "2026-12-19T10:00:00Z"},
            {"url", node_.url() + "/quorvane.tar.gz"},
            {"signature", test::sign_minisign(key, as_bytes(package), test::MinisignAlgorithm::prehashed).setting()}};
        node_.route("GET", "/latest.json", test::NodeReply::json(200, feed.dump()));
        node_.route("GET", "/quorvane.tar.gz", test::NodeReply::text(200, package, "application/gzip"));

        std::map<std::string, std::string> environment{{"XDG_DATA_HOME", (root_ / "data").string()},
                                                       {"HOME", root_.string()},
                                                       {"QUORVANE_AUTOMATION", "1"},
                                                       {"QUORVANE_REPORT_FIRST_FRAME", "1"},
                                                       {"QUORVANE_TEST_UPDATE_FEED", node_.url() + "/latest.json"},
                                                       {"QUORVANE_TEST_UPDATE_KEY", key.public_key_setting()},
                                                       {"QUORVANE_TEST_UPDATE_ANCHOR", (root_ / "anchor.pem").string()},
                                                       {"QUORVANE_TEST_NEXT_APP", QUORVANE_UPDATE_TEST_APP},
                                                       {"QUORVANE_TEST_RESTART_REPORT", report.string()},
                                                       {"QUORVANE_TEST_BRIDGE_PORT", std::to_string(bridge_port)}};
        // Declared before the session, so on every return the session is destroyed first, then the
        // driver, and only afterwards the folder they use.
        test::WebDriver driver(environment, errors);
        if (!driver.ready()) return std::unexpected("the driver did not start");
        auto session = driver.start_session(copy.string());
        if (!session) return std::unexpected(session.error());
        // The clicks follow the page's order, and a button that is not found ends the round with
        // the driver's error.
        for (const char* label : {"Обновить 1.7.48", "Обновить", "Установить и перезапустить"}) {
            auto element = (*session)->find(test::button(label));
            if (!element) return std::unexpected(element.error());
            if (auto clicked = (*session)->click(*element); !clicked) return std::unexpected(clicked.error());
        }
        // Two first frames are expected in the shared error output: one from the program that was
        // updated and one from the new window.
        bool restarted = test::wait_until([&] {
            return std::filesystem::exists(report) && test::first_frames(test::read_text_file(errors)).size() == 2;
        });
        // Read before the result is checked, so that the destructor ends the new program even when
        // its window never appeared.
        if (std::filesystem::exists(report)) {
            restarted_ = json::JsonValue::parse(test::read_text_file(report)).value("pid", 0);
        }
        if (!restarted) return std::unexpected("no new window:\n" + test::read_text_file(errors));
        // A rename leaves the modification time of the file as it was but updates its change time,
        // which therefore marks the moment the new program came into place.
        const long long replaced = test::change_time_ns(copy);
        const auto started = json::JsonValue::parse(test::read_text_file(report))["startedNs"].get<long long>();
        const long long frame = test::first_frames(test::read_text_file(errors))[1];
        // Nanoseconds to milliseconds: a start 250,000,000 ns after the replacement gives 250.0.
        return Figures{double(started - replaced) / 1e6, double(frame - replaced) / 1e6};
    }

private:
    std::filesystem::path root_;
    // Must stay above node_, whose initializer issues the server's certificate from it; members
    // are built in the order of declaration.
    test::TestCa ca_;
    test::TestNode node_{ca_.issue({.common_name = "127.0.0.1"})};
    pid_t restarted_ = 0;
};

// Sorts its own copy and needs at least one value. Five values give the third; an even count gives
// the upper of the middle two, so 10, 20, 30, 40 gives 30.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 in atoi and is raised to 1, which also keeps the medians
    // from getting an empty list.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> to_start, to_frame;
    for (int round = 0; round < rounds; ++round) {
        // The temporary Round is destroyed at the end of this statement, so its program is ended
        // and its folder removed before the next round; the figures are returned by value and
        // outlive it.
        auto figures = Round().run();
        if (!figures) {
            std::fprintf(stderr, "round %d failed: %s\n", round + 1, figures.error().c_str());
            return 1;
        }
        std::printf("round %d: new program started %.1f ms, new window's first frame %.1f ms after the replacement\n",
                    round + 1, figures->to_start_ms, figures->to_frame_ms);
        to_start.push_back(figures->to_start_ms);
        to_frame.push_back(figures->to_frame_ms);
    }
    std::printf(
        "update restart, median of %d: \"Finished\" to the new program %.1f ms, to the new window's first frame %.1f "
        "ms\n",
        rounds, median(to_start), median(to_frame));
    return 0;
}
