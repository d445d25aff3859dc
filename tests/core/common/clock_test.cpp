/*
 * Pins timestamps to exact strings, first for fractions added to one fixed second, then for a
 * clock passed in as a function; the real clock is checked only for length and offset, since its
 * value changes with each run.
 */
#include "common/clock.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono;

TEST(Timestamp, WritesTheFractionOnlyWhenNotZeroWithThreeSixOrNineDigits) {
    // A leap day just before midnight, so a slip in the calendar or the carry shows.
    const Timestamp second = sys_days{2024y / 2 / 29} + 23h + 59min + 7s;
    const struct {
        nanoseconds fraction;
        std::string_view text;
    } cases[] = {
        {0ns, "2024-02-29T23:59:07+00:00"},
        {5ms, "2024-02-29T23:59:07.005+00:00"},
        {120ms, "2024-02-29T23:59:07.120+00:00"},
        {1us, "2024-02-29T23:59:07.000001+00:00"},
        {123456us, "2024-02-29T23:59:07.123456+00:00"},
        {1ns, "2024-02-29T23:59:07.000000001+00:00"},
        {999999999ns, "2024-02-29T23:59:07.999999999+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_timestamp(second + c.fraction), c.text);
    }
    EXPECT_EQ(format_timestamp(Timestamp{}), "1970-01-01T00:00:00+00:00");
}

TEST(Timestamp, ReadsTheInjectedClock) {
    Clock fixed = [] { return Timestamp{sys_days{2031y / 12 / 1} + 4h + 5min + 6s + 7us}; };
    EXPECT_EQ(now_timestamp(fixed), "2031-12-01T04:05:06.000007+00:00");
    // 25 characters is the length without a fraction, which the real clock may or may not add.
    EXPECT_EQ(now_timestamp().size() >= 25, true);
    EXPECT_TRUE(now_timestamp().ends_with("+00:00"));
}

}  // namespace
}  // namespace quorvane
