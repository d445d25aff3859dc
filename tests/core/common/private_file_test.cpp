// Creating the folders of an owner-only file: what may stand on the way there.

#include "common/private_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/file_checks.hpp"

namespace quorvane {
namespace {

using test::mode_of;

// Gives each test its own fresh folder, so links and files made by one cannot meet those of
// another.
class PrivateDirectoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
        // writable string that outlives the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-private-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    // remove_all deletes symbolic links themselves and does not follow them.
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
};

TEST_F(PrivateDirectoriesTest, AFolderReachedThroughALinkIsUsedAndAnythingElseThanAFolderIsRefused) {
    std::filesystem::create_directory(root / "real");
    std::filesystem::create_directory_symlink(root / "real", root / "linked");
    std::ofstream(root / "file") << "x";
    // The target is never created, so the link exists while what it points to does not.
    std::filesystem::create_symlink(root / "nowhere", root / "dangling");

    const struct {
        std::string_view name;
        std::filesystem::path directory;
        std::error_code error;  // none: created
    } cases[] = {
        {"a new folder under a linked one", root / "linked" / "new", {}},
        {"an existing linked folder", root / "linked", {}},
        {"a file at the name", root / "file", std::make_error_code(std::errc::not_a_directory)},
        {"a path through a file", root / "file" / "new", std::make_error_code(std::errc::not_a_directory)},
        {"a dangling link at the name", root / "dangling", std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto created = create_private_directories(c.directory);
        // A default error_code holds 0 and converts to false, which marks the cases that must
        // succeed.
        if (c.error) {
            ASSERT_FALSE(created);
            EXPECT_EQ(created.error(), c.error);
        } else {
            EXPECT_TRUE(created);
        }
    }
    // The folder was asked for under "linked", so finding it under "real" shows the link was
    // followed; 0700 leaves access to the owner alone.
    EXPECT_EQ(mode_of(root / "real" / "new"), 0700u);
    // Refusing the dangling link must not create its target as a side effect.
    EXPECT_FALSE(std::filesystem::exists(root / "nowhere"));
}

}  // namespace
}  // namespace quorvane
