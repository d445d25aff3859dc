// Throughput of reading and writing snapshots, against nlohmann::json on the same bytes.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "snapshot_generator.hpp"

namespace {

using quorvane::Snapshot;
using quorvane::json::JsonValue;

const std::string& snapshot_text(std::size_t megabytes) {
    static std::map<std::size_t, std::string> cache;
    auto& text = cache[megabytes];
    if (text.empty()) text = quorvane::json::write_text(quorvane::bench::generate_snapshot(megabytes << 20));
    return text;
}

void DecodeRecords(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto snapshot = quorvane::decode_snapshot(text);
        if (!snapshot) state.SkipWithError(snapshot.error().text().c_str());
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ParseNlohmannTree(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto tree = JsonValue::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void DecodeFromParsedValue(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    const JsonValue tree = JsonValue::parse(text);
    for (auto _ : state) {
        auto snapshot = quorvane::json::read_value<Snapshot>(tree);
        if (!snapshot) state.SkipWithError(snapshot.error().text().c_str());
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void WriteRecords(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    const Snapshot snapshot = *quorvane::decode_snapshot(text);
    for (auto _ : state) {
        std::string out;
        out.reserve(text.size());
        quorvane::json::write_text(out, snapshot);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void DumpNlohmannTree(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    const JsonValue tree = JsonValue::parse(text);
    for (auto _ : state) {
        std::string out = tree.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(DecodeRecords)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseNlohmannTree)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeFromParsedValue)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRecords)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(DumpNlohmannTree)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
