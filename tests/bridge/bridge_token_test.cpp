// The token file against what another local process may have left in the data folder, and the folders a
// token write creates.

#include "bridge/bridge_token.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_checks.hpp"
#include "support/sandbox.hpp"

namespace quorvane::test {
namespace {

std::string text_of(const std::filesystem::path& path) {
    Bytes bytes = read_file(path);
    return std::string(as_text(bytes));
}

// A link at the token's name whose target holds no token (white space, or nothing there at all): the fresh
// token replaces the link itself, and the target is neither written, re-moded nor created.
TEST(BridgeTokenFileTest, ALinkPlantedAtTheTokenNameIsReplacedNotFollowed) {
    Sandbox sandbox;
    const auto path = sandbox.root() / "bridge_token";
    const auto victim = sandbox.root() / "victim";
    const auto missing = sandbox.root() / "missing";
    write_file(victim, as_bytes(" \n\t\n"));
    ::chmod(victim.c_str(), 0644);

    for (const auto& target : {victim, missing}) {
        SCOPED_TRACE(target.filename().string());
        std::filesystem::remove(path);
        std::filesystem::create_symlink(target, path);

        auto token = load_or_create_bridge_token(path);
        ASSERT_TRUE(token);
        EXPECT_EQ(token->size(), 43u);
        EXPECT_TRUE(is_plain_file(path));
        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(text_of(path), *token);
        EXPECT_EQ(text_of(victim), " \n\t\n");
        EXPECT_EQ(mode_of(victim), 0644u);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
    }
}

TEST(BridgeTokenFileTest, FoldersATokenWriteCreatesAreOwnerOnlyWhateverTheUmask) {
    Sandbox sandbox;
    ::chmod(sandbox.root().c_str(), 0751);
    const auto path = sandbox.root() / "outer" / "inner" / "bridge_token";
    std::expected<std::string, RandomError> token;
    {
        ScopedUmask permissive(0);
        token = load_or_create_bridge_token(path);
    }
    ASSERT_TRUE(token);
    EXPECT_EQ(text_of(path), *token);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(sandbox.root() / "outer"), 0700u);
    EXPECT_EQ(mode_of(sandbox.root() / "outer" / "inner"), 0700u);
    EXPECT_EQ(mode_of(sandbox.root()), 0751u);
}

}  // namespace
}  // namespace quorvane::test
