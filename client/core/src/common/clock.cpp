/*
 * Reads the system clock and writes times as UTC text, splitting a time into its day and the time
 * within that day.
 */
#include "common/clock.hpp"

#include <cstdio>

namespace quorvane {

Timestamp system_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string format_timestamp(Timestamp time) {
    using namespace std::chrono;
    // Rounds down, not towards zero, so the rest is not negative even before 1970: one nanosecond
    // before the epoch falls on 1969-12-31 at 23:59:59.999999999.
    auto day = floor<days>(time);
    year_month_day date{day};
    hh_mm_ss clock_time{time - day};
    long long nanos = clock_time.subseconds().count();

    char buffer[64];
    int length = std::snprintf(
        buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld", int(date.year()), unsigned(date.month()),
        unsigned(date.day()), static_cast<long long>(clock_time.hours().count()),
        static_cast<long long>(clock_time.minutes().count()), static_cast<long long>(clock_time.seconds().count()));
    std::string text(buffer, std::size_t(length));
    if (nanos != 0) {
        // The coarsest unit is tried first: 120,000,000 ns gives ".120", while 1,500,000 ns is no
        // whole millisecond and gives ".001500".
        if (nanos % 1'000'000 == 0) {
            std::snprintf(buffer, sizeof buffer, ".%03lld", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            std::snprintf(buffer, sizeof buffer, ".%06lld", nanos / 1'000);
        } else {
            std::snprintf(buffer, sizeof buffer, ".%09lld", nanos);
        }
        text += buffer;
    }
    text += "+00:00";
    return text;
}

std::string now_timestamp(const Clock& clock) { return format_timestamp(clock()); }

}  // namespace quorvane
