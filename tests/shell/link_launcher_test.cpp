/*
 * Checks how a link travels from open_url through a launcher to a program started by
 * spawn_link_opener. Small shell scripts stand in for the opener and write what they received to a
 * file named after themselves plus ".out". The opener runs as a separate process, so the tests
 * poll for that file before comparing it.
 */
#include "link_launcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/lookup_cmds.hpp"
#include "common/program_environment.hpp"
#include "support/sandbox.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

// An opener that writes how many arguments it got and the first one, each on a line.
std::filesystem::path write_recording_opener(const std::filesystem::path& folder) {
    auto script = folder / "opener";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.out\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// A file that does not exist yet reads as empty text, so this can be polled before the opener has
// written.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LinkLauncher, TheOpenerGetsTheCheckedLinkAsItsOneArgumentAndNoShellReadsIt) {
    test::Sandbox sandbox;
    const auto opener = write_recording_opener(sandbox.root());
    const auto marker = sandbox.root() / "ran";
    // Were a shell to read this link, the substitution would create the marker file.
    const std::string link = "https://x/$(touch " + marker.string() + ")`id`;id";
    LinkLauncher launch = [&](const std::string& checked) { return spawn_link_opener(opener.string(), checked); };
    auto opened = open_url(link, launch);
    ASSERT_TRUE(opened) << opened.error();
    const auto out = std::filesystem::path(opener.string() + ".out");
    // The redirection creates the file before printf fills it, and "1\n" alone already ends with a
    // newline; more than two bytes means the link's line has begun too.
    ASSERT_TRUE(test::wait_until([&] { return read_text(out).ends_with("\n") && read_text(out).size() > 2; }));
    // The space arrives as %20 and each backtick as %60, while "$(", ")" and ";" arrive unchanged.
    EXPECT_EQ(read_text(out), "1\nhttps://x/$(touch%20" + marker.string() + ")%60id%60;id\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The browser a link opens in gets the environment the app was started with, not the settings the app made
// for itself and WebKit's processes (a library list for the loader among them).
TEST(LinkLauncher, TheOpenerGetsTheUsersEnvironmentWithoutTheAppsOwnSettings) {
    test::Sandbox sandbox;
    const auto opener = sandbox.root() / "opener";
    // "${NAME-unset}" prints "unset" only for an absent variable, not for an empty one. The output
    // is renamed into place when complete, so its existence is enough to wait for.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"${QUORVANE_TEST_OPENER_USER-unset}\" "
                             "\"${QUORVANE_TEST_OPENER_OWN-unset}\" > \"$0.part\"\nmv \"$0.part\" \"$0.out\"\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ::setenv("QUORVANE_TEST_OPENER_USER", "kept", 1);
    set_for_own_processes("QUORVANE_TEST_OPENER_OWN", "1");
    ASSERT_TRUE(spawn_link_opener(opener.string(), "https://x"));
    const auto out = std::filesystem::path(opener.string() + ".out");
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(out); }));
    EXPECT_EQ(read_text(out), "kept\nunset\n");
}

TEST(LinkLauncher, AnOpenerThatCannotStartIsTheCommandsError) {
    LinkLauncher launch = [](const std::string& checked) {
        return spawn_link_opener("/nonexistent/quorvane-opener", checked);
    };
    auto opened = open_url("https://x", launch);
    ASSERT_FALSE(opened);
    // The failed start comes back in the call's own result, with the opener's path and the
    // system's error text, so nothing is polled here.
    EXPECT_EQ(opened.error(), "cannot open url: /nonexistent/quorvane-opener: No such file or directory");
}

}  // namespace
}  // namespace quorvane
