#pragma once
// A benchmark program's main: without flags of its own the run is five rounds of each benchmark,
// interleaved in a random order so that the load of the shared machine falls alike on a path and its
// reference, medians reported; the load average is reported before and after the run.

#include <benchmark/benchmark.h>

#include "load_average.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::bench {

// `contexts`: further (name, value) lines for the run's header.
inline int run_interleaved_rounds(int argc, char** argv,
                                  const std::vector<std::pair<std::string, std::string>>& contexts = {}) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string rounds = "--benchmark_repetitions=5", interleaved = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    bool chosen = std::any_of(arguments.begin() + 1, arguments.end(), [](const char* flag) {
        return std::string_view(flag).starts_with("--benchmark_repetitions");
    });
    if (!chosen) arguments.insert(arguments.begin() + 1, {rounds.data(), interleaved.data(), aggregates.data()});
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("load average at start", load_average());
    for (const auto& [name, value] : contexts) benchmark::AddCustomContext(name, value);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load average at end: %s\n", load_average().c_str());
    benchmark::Shutdown();
    return 0;
}

}  // namespace quorvane::bench
