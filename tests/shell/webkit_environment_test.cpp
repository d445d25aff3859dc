// Which WebKitGTK versions get the shell's undocumented settings: those of the series they were measured with.

#include "shell/webkit_environment.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

using shell::WebKitVersion;

// Gives "2.50.6" for {2, 50, 6}, so a failure names the version that was judged.
std::string text(WebKitVersion version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.micro);
}

TEST(WebKitEnvironment, TheUndocumentedSettingsAreMadeOnlyForTheSeriesTheyWereMeasuredWith) {
    struct Case {
        WebKitVersion version;
        bool measured;
    };
    // Only major 2 with minor 50 counts, and the micro number is free. Minor 5 and minor 500 are
    // there because a comparison of text prefixes could confuse "2.5", "2.50" and "2.500"; 2.49.90
    // and 2.51.1 are the neighbours on either side.
    const Case cases[] = {
        {{2, 50, 0}, true},   {{2, 50, 6}, true},  {{2, 50, 99}, true}, {{2, 48, 7}, false},
        {{2, 49, 90}, false}, {{2, 51, 1}, false}, {{2, 52, 0}, false}, {{2, 5, 0}, false},
        {{2, 500, 0}, false}, {{3, 50, 0}, false}, {{1, 50, 6}, false}, {{0, 0, 0}, false},
    };
    for (const auto& [version, measured] : cases)
        EXPECT_EQ(shell::is_measured_webkit_series(version), measured) << text(version);
}

}  // namespace
}  // namespace quorvane
