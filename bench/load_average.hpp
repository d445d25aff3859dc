#pragma once
// The machine's load average (1, 5 and 15 minutes), printed beside a benchmark's figures.

#include <fstream>
#include <string>

namespace quorvane::bench {

inline std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace quorvane::bench
