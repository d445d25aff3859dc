#pragma once
// The clock of client-made timestamps, injectable so tests can fix the time.

#include <chrono>
#include <functional>
#include <string>

namespace quorvane {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;
using Clock = std::function<Timestamp()>;

Timestamp system_now();

// RFC 3339 in UTC: "2024-05-01T12:30:05+00:00"; a fraction of the second only when it is not zero, with
// 3 digits for a whole millisecond, else 6 for a whole microsecond, else 9; never the letter Z.
std::string format_timestamp(Timestamp time);

std::string now_timestamp(const Clock& clock = system_now);

}  // namespace quorvane
