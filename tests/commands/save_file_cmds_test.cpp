// Saving the page's bytes: the strict decoding before any dialog, the proposed name, and the replacing
// write into real folders (a link followed, the mode kept, nothing half-written on a failure).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/save_file_cmds.hpp"
#include "support/sandbox.hpp"

namespace quorvane {
namespace {

using test::Sandbox;

// Binary mode keeps NUL and line-end bytes as stored. A file that cannot be opened also reads as
// an empty string, so the check for the empty payload leans on folder_names to show that the file
// exists.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Directory iteration has no fixed order, so the names are sorted before tests compare them.
// Listing the whole folder is what reveals a leftover temporary file under whatever name it has.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The failure's text, or "ok".
std::string outcome(const std::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

// The mask keeps the permission, set-id and sticky bits and drops the file type. stat follows
// links, and a failed call leaves the zeroed mode.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(SaveBinaryFile, BadBase64IsRefusedBeforeAnyDialog) {
    // Length is judged first: "AAAA\n" is five bytes, so the length is reported and not the line
    // feed. In "AB==" the two characters give 12 bits, of which 8 make a byte; B is 000001, so the
    // 4 bits left over are 0001 and not zero.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"AA", "invalid base64 payload: invalid length 2 (not a multiple of 4)"},
        {"AB==", "invalid base64 payload: non-zero trailing bits in the last character"},
        {"A A=", "invalid base64 payload: invalid character at offset 1"},
        {"AA=A", "invalid base64 payload: invalid padding at offset 2"},
        {"AA-_", "invalid base64 payload: invalid character at offset 2"},
        {"AAAA\n", "invalid base64 payload: invalid length 5 (not a multiple of 4)"},
    };
    for (const auto& [text, message] : refused) {
        bool asked = false;
        auto answer = save_binary_file("x", text, [&](std::string_view) {
            asked = true;
            return std::nullopt;
        });
        EXPECT_EQ(answer, CommandResult(std::unexpected(std::string(message)))) << text;
        EXPECT_FALSE(asked) << text;
    }
}

TEST(SaveBinaryFile, WritesTheDecodedBytesWhereTheUserChose) {
    Sandbox sandbox;
    auto target = sandbox.root() / "out.bin";
    // All three payloads go to the same target, so later rounds replace an existing file. The
    // empty payload counts as valid and still produces a file, of zero bytes.
    const std::pair<std::string_view, std::string> cases[] = {{"", ""}, {"AA==", std::string(1, '\0')}, {"aGk=", "hi"}};
    for (const auto& [text, content] : cases) {
        std::string proposed;
        auto answer = save_binary_file("dir/report.txt", text, [&](std::string_view name) {
            proposed = std::string(name);
            return target;
        });
        EXPECT_EQ(answer, CommandResult(json::JsonValue(nullptr))) << text;
        EXPECT_EQ(proposed, "report.txt");
        EXPECT_EQ(read_all(target), content) << text;
    }
    // Three saves leave one name in the folder, so no round left a temporary file beside the
    // target.
    EXPECT_EQ(folder_names(sandbox.root()), std::vector<std::string>{"out.bin"});
    // An empty optional from the chooser means the dialog was cancelled, which is answered as an
    // error and not as a null success.
    EXPECT_EQ(save_binary_file("x", "aGk=", [](std::string_view) { return std::nullopt; }),
              CommandResult(std::unexpected(std::string("отменено пользователем"))));
}

TEST(SaveBinaryFile, OnlyTheLastComponentOfTheNameIsProposed) {
    // Both slash kinds separate components, and a trailing one leaves an empty proposal. The
    // length limit counts bytes: 254 plus a two-byte letter makes 256, and cutting at 255 would
    // split the letter, so it is dropped whole.
    const std::pair<std::string, std::string> cases[] = {
        {"../../x", "x"},
        {"a/b", "b"},
        {"", ""},
        {"..", ""},
        {"a\\b.txt", "b.txt"},
        {std::string("a\0b", 3), "ab"},
        {"dir/", ""},
        {std::string(10'000, 'n'), std::string(255, 'n')},
        // 254 bytes, then a two-byte letter that would be cut in half.
        {std::string(254, 'n') + "я", std::string(254, 'n')},
    };
    for (const auto& [name, proposed] : cases) EXPECT_EQ(proposed_file_name(name), proposed) << name.substr(0, 40);
}

TEST(SaveBinaryFile, ReplacingFollowsALinkAndKeepsTheMode) {
    Sandbox sandbox;
    auto real = sandbox.root() / "real.txt";
    // The old text is longer than the new, so writing over it without truncation would leave a
    // visible tail.
    std::ofstream(real) << "old content, longer than the new";
    chmod(real.c_str(), 0640);
    auto link = sandbox.root() / "link.txt";
    // The link's target is relative, so it has to be resolved against the link's own folder and
    // not the working directory.
    std::filesystem::create_symlink("real.txt", link);

    ASSERT_TRUE(replace_file_content(link, as_bytes(std::string_view("new"))).has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_all(real), "new");
    EXPECT_EQ(mode_of(real), 0640u);
    EXPECT_EQ(folder_names(sandbox.root()), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST(SaveBinaryFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    Sandbox sandbox;
    auto target = sandbox.root() / "kept.txt";
    std::ofstream(target) << "as it was";

    // Files may grow to 4 KiB only; the write past it fails instead of ending the process.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // The signal is ignored before the limit drops and restored after the limit is lifted, so
    // there is no moment when an oversized write could kill the test run.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowering the soft limit alone lets the process raise it again afterwards without privileges.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    // 64 KiB is sixteen times the limit, so the write fails partway, after some bytes may already
    // be on disk.
    auto answer = replace_file_content(target, Bytes(64 * 1024, 7));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(outcome(answer), "cannot write file: File too large");
    EXPECT_EQ(read_all(target), "as it was");
    EXPECT_EQ(folder_names(sandbox.root()), std::vector<std::string>{"kept.txt"});

    // A folder that is not there, and a folder standing at the chosen name.
    EXPECT_EQ(outcome(replace_file_content(sandbox.root() / "missing" / "x", {})),
              "cannot write file: No such file or directory");
    std::filesystem::create_directory(sandbox.root() / "folder");
    EXPECT_EQ(outcome(replace_file_content(sandbox.root() / "folder", {})), "cannot write file: Is a directory");
    EXPECT_EQ(folder_names(sandbox.root()), (std::vector<std::string>{"folder", "kept.txt"}));
}

}  // namespace
}  // namespace quorvane
