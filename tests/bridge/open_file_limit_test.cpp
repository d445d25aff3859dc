// The start-up raise of the open-file limit, which keeps the bridge's loopback connections and the vault
// from running out of descriptors under the usual soft limit.

#include "open_file_limit.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

TEST(OpenFileLimitTest, TheSoftLimitIsRaisedToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 64) GTEST_SKIP() << "a hard limit too small to lower the soft one below it";
    rlimit lowered = saved;
    lowered.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_TRUE(raise_open_file_limit());
    rlimit raised{};
    ::getrlimit(RLIMIT_NOFILE, &raised);
    EXPECT_EQ(raised.rlim_cur, saved.rlim_max);
    EXPECT_EQ(raised.rlim_max, saved.rlim_max);
    EXPECT_TRUE(raise_open_file_limit());  // already there
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace quorvane::test
