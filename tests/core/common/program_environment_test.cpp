#include "common/program_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvane {
namespace {

std::vector<std::string> entries(ProgramEnvironment& environment) {
    std::vector<std::string> out;
    for (char** entry = environment.data(); *entry != nullptr; ++entry) out.emplace_back(*entry);
    return out;
}

bool holds(const std::vector<std::string>& environment, const std::string& entry) {
    return std::ranges::find(environment, entry) != environment.end();
}

bool names(const std::vector<std::string>& environment, const std::string& name) {
    return std::ranges::any_of(environment, [&](const std::string& entry) { return entry.starts_with(name + "="); });
}

// What the app sets for itself stays with it; what the user set, even under a name the app would set, and
// everything else goes on to the programs it starts.
TEST(ProgramEnvironment, AProgramGetsTheEnvironmentTheAppWasStartedWith) {
    ::setenv("QUORVANE_TEST_USER_CHOICE", "mine", 1);
    ::setenv("QUORVANE_TEST_OWN_SETTING_LONGER", "the user's", 1);
    set_for_own_processes("QUORVANE_TEST_USER_CHOICE", "the app's");
    set_for_own_processes("QUORVANE_TEST_OWN_SETTING", "the app's");

    EXPECT_STREQ(std::getenv("QUORVANE_TEST_USER_CHOICE"), "mine");
    EXPECT_STREQ(std::getenv("QUORVANE_TEST_OWN_SETTING"), "the app's");
    ProgramEnvironment environment;
    const auto passed = entries(environment);
    EXPECT_TRUE(holds(passed, "QUORVANE_TEST_USER_CHOICE=mine"));
    EXPECT_TRUE(holds(passed, "QUORVANE_TEST_OWN_SETTING_LONGER=the user's"));
    EXPECT_FALSE(names(passed, "QUORVANE_TEST_OWN_SETTING"));
    ASSERT_NE(std::getenv("PATH"), nullptr);
    EXPECT_TRUE(holds(passed, std::string("PATH=") + std::getenv("PATH")));
}

}  // namespace
}  // namespace quorvane
