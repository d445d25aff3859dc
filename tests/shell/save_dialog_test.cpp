// Saving a file from the page through the system's save dialog, answered as a user answers it: typed
// keys into the real GTK dialog of the application under Xvfb. Calls the page makes while the dialog is
// open are answered after it, in the order they were made.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/probe_process.hpp"
#include "shell/x_session.hpp"
#include "support/sandbox.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using test::ProbeProcess;
using test::read_text_file;
using test::Sandbox;
using test::XSession;

const std::string program_class = "quorvane_probe";
const JsonValue cancelled{{"err", "отменено пользователем"}, {"type", "string"}};
using Keys = std::vector<std::vector<std::string>>;
// Keys for the newest window once the program shows this many.
struct Answer {
    std::size_t windows;
    Keys keys;
};

// The dialog opens in the application's working folder with the proposed name filled in: Return keeps both.
const Keys accept = {{"key", "Return"}};
const Answer in_dialog{2, accept};

// The application started with its working folder at `folder`, where its save dialog then opens.
std::unique_ptr<ProbeProcess> start_in(const std::filesystem::path& folder, const std::filesystem::path& root) {
    auto here = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    auto app =
        std::make_unique<ProbeProcess>(QUORVANE_PROBE_BINARY,
                                       std::map<std::string, std::string>{{"XDG_DATA_HOME", (root / "data").string()},
                                                                          {"QUORVANE_PROBE_SCENARIO", "save"},
                                                                          {"HOME", root.string()},
                                                                          {"LANG", "C.UTF-8"},
                                                                          {"LANGUAGE", ""}},
                                       root / "app.stderr");
    std::filesystem::current_path(here);
    return app;
}

class SaveDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        std::filesystem::create_directories(folder);
        app = start_in(folder, sandbox.root());
        ASSERT_TRUE(app->report("ready").is_object()) << read_text_file(sandbox.root() / "app.stderr");
        main_window = x.wait_window("Quorvane", 900);
        ASSERT_TRUE(main_window.has_value());
    }

    // Asks the page to save and answers the windows that open above the main one: the save dialog (two
    // windows), its overwrite question (three).
    JsonValue save(const std::string& name, const std::string& data_b64, const std::vector<Answer>& answers) {
        app->send(JsonValue{{"defaultName", name}, {"dataB64", data_b64}}.dump());
        for (const Answer& answer : answers) {
            auto dialog = x.wait_windows_of(program_class, answer.windows);
            if (!dialog) {
                ADD_FAILURE() << "no window number " << answer.windows;
                return nullptr;
            }
            EXPECT_TRUE(x.type_into(*dialog, answer.keys));
        }
        JsonValue report = app->report("saved");
        if (!x.wait_windows_of(program_class, 1)) {
            x.screenshot(std::filesystem::path(QUORVANE_SCREENSHOTS) / "save-dialog-left-open.png", *main_window, 0, 0);
            ADD_FAILURE() << "a dialog stayed open";
        }
        // Three calls made while the dialog was open: answered after the save, in order.
        EXPECT_EQ(report["arrived"], JsonValue::parse(R"(["save",1,2,3])"));
        return report["saved"];
    }

    Sandbox sandbox;
    std::filesystem::path folder = sandbox.root() / "out";
    XSession x;
    std::unique_ptr<ProbeProcess> app;
    std::optional<unsigned long> main_window;
};

TEST_F(SaveDialog, TheChosenFileGetsTheDecodedBytesAndTheNameProposedIsTheLastComponent) {
    EXPECT_EQ(save("../../empty.txt", "", {in_dialog}), JsonValue::parse(R"({"ok":null})"));
    EXPECT_EQ(read_text_file(folder / "empty.txt"), "");
    EXPECT_TRUE(std::filesystem::exists(folder / "empty.txt"));

    EXPECT_EQ(save("a/b/one.bin", "AA==", {in_dialog}), JsonValue::parse(R"({"ok":null})"));
    EXPECT_EQ(read_text_file(folder / "one.bin"), std::string(1, '\0'));

    // Undecodable bytes are refused before any dialog opens.
    EXPECT_EQ(
        save("x.bin", "AA", {}),
        JsonValue({{"err", "invalid base64 payload: invalid length 2 (not a multiple of 4)"}, {"type", "string"}}));
    EXPECT_EQ(x.windows_of(program_class).size(), 1u);

    // Closing the dialog without choosing.
    EXPECT_EQ(save("x.bin", "aGk=", {{2, {{"key", "Escape"}}}}), cancelled);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

TEST_F(SaveDialog, AnExistingFileIsReplacedOnlyAfterTheOverwriteQuestion) {
    std::ofstream(folder / "report.txt") << "old";
    // The question's default answer replaces the file.
    EXPECT_EQ(save("report.txt", "bmV3", {in_dialog, {3, {{"key", "Return"}}}}), JsonValue::parse(R"({"ok":null})"));
    EXPECT_EQ(read_text_file(folder / "report.txt"), "new");
    // Declining the question returns to the dialog, which is then closed: the file stays.
    EXPECT_EQ(save("report.txt", "b3RoZXI=", {in_dialog, {3, {{"key", "Escape"}}}, {2, {{"key", "Escape"}}}}),
              cancelled);
    EXPECT_EQ(read_text_file(folder / "report.txt"), "new");
}

// A write that fails leaves the old file as it was and no temporary file. A folder without write access
// refuses a user; the superuser, whom no folder refuses, is stopped by a file size limit instead.
TEST(SaveDialogFailure, AFailedWriteLeavesTheOldFileUnchanged) {
    Sandbox sandbox;
    XSession x;
    ASSERT_TRUE(x.connected());
    auto folder = sandbox.root() / "kept";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "kept.txt") << "as it was";
    const bool superuser = geteuid() == 0;
    std::string expected = "cannot write file: Permission denied";
    if (!superuser) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    auto old_handler = signal(SIGXFSZ, SIG_IGN);  // inherited by the application: a failed write, not a signal
    auto app = start_in(folder, sandbox.root());
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(app->report("ready").is_object()) << read_text_file(sandbox.root() / "app.stderr");

    // 6 KiB of bytes, past the limit.
    std::string payload((6 * 1024 / 3) * 4, 'A');
    app->send(JsonValue{{"defaultName", "kept.txt"}, {"dataB64", payload}}.dump());
    auto dialog = x.wait_windows_of(program_class, 2);
    ASSERT_TRUE(dialog.has_value()) << read_text_file(sandbox.root() / "app.stderr");
    if (superuser) {
        // The application's own process may now write no more than 4 KiB to a file (set once the dialog is
        // up: the dialog's first start in a fresh home writes caches of its own).
        struct rlimit small {};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 4096;
        ASSERT_EQ(prlimit(app->pid(), RLIMIT_FSIZE, &small, nullptr), 0);
        expected = "cannot write file: File too large";
    }
    ASSERT_TRUE(x.type_into(*dialog, accept));
    auto question = x.wait_windows_of(program_class, 3);
    ASSERT_TRUE(question.has_value());
    ASSERT_TRUE(x.type_into(*question, {{"key", "Return"}}));
    JsonValue report = app->report("saved");
    EXPECT_EQ(report["saved"], JsonValue({{"err", expected}, {"type", "string"}}));
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(read_text_file(folder / "kept.txt"), "as it was");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{folder / "kept.txt"});
}

}  // namespace
}  // namespace quorvane
