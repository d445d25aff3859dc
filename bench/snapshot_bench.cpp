// Throughput of reading and writing snapshots, against simdjson On-Demand decoding the same records and
// nlohmann::json on the same bytes. The decode's peers run interleaved with it (scripts/bench.sh).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/heap_wipe.hpp"
#include "interleaved_rounds.hpp"
#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "simdjson_records.hpp"
#include "snapshot_generator.hpp"

namespace {

using quorvane::Snapshot;
using quorvane::json::JsonValue;

// The peers run as they would alone, without the wipe of every freed block that the project's code runs
// with; turned off for the rounds of a peer only (a relaxed switch, read at each free).
class WithoutHeapWipe {
public:
    // The switch is global to the process. The destructor turns it on without looking at its
    // earlier state, so two of these must not overlap: the end of the inner one would bring the
    // wipe back for the rest of the outer one's scope.
    WithoutHeapWipe() { quorvane::heap_wipe::set_enabled(false); }
    WithoutHeapWipe(const WithoutHeapWipe&) = delete;
    WithoutHeapWipe& operator=(const WithoutHeapWipe&) = delete;
    ~WithoutHeapWipe() { quorvane::heap_wipe::set_enabled(true); }
};

// Generates the text for a size on first use and keeps it, so all benchmarks of that size work on
// the same bytes and generation stays outside their timed loops. The reference stays good when
// other sizes are added, since a map does not move its elements. The shift turns MiB into bytes:
// 10 becomes 10485760.
const std::string& snapshot_text(std::size_t megabytes) {
    static std::map<std::size_t, std::string> cache;
    auto& text = cache[megabytes];
    if (text.empty()) text = quorvane::json::write_text(quorvane::bench::generate_snapshot(megabytes << 20));
    return text;
}

void DecodeRecords(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    // The snapshot is destroyed inside the loop, so the time includes freeing the records, with
    // the heap wipe in force.
    for (auto _ : state) {
        auto snapshot = quorvane::decode_snapshot(text);
        if (!snapshot) state.SkipWithError(snapshot.error().text().c_str());
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// simdjson reads a little past the end of its input, so it gets a copy with spare bytes behind it.
// The size reported leaves the padding out, and throughput is counted on the same number of bytes
// as for the project's decoder.
const simdjson::padded_string& padded_text(std::size_t megabytes) {
    static std::map<std::size_t, simdjson::padded_string> cache;
    auto& text = cache[megabytes];
    if (text.size() == 0) text = simdjson::padded_string(snapshot_text(megabytes));
    return text;
}

// The peer's records must be the project's, or the comparison would not be of the same work.
bool peer_reads_the_same(std::size_t megabytes, std::string& why) {
    Snapshot mine = *quorvane::decode_snapshot(snapshot_text(megabytes));
    quorvane::bench::SimdjsonSnapshotReader reader;
    Snapshot peers;
    // The reader returns null on success, so a message here means the peer could not read the text
    // at all; differing records are told apart below.
    if (const char* error = reader.read(padded_text(megabytes), peers)) {
        why = error;
        return false;
    }
    if (!(peers == mine)) why = "the peer's records differ from the project's";
    return peers == mine;
}

void DecodeRecordsSimdjson(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    const auto& text = padded_text(megabytes);
    // Checked before the timed loop, so the comparison costs nothing in the figures, and a
    // mismatch ends the benchmark with its reason instead of a number.
    if (std::string why; !peer_reads_the_same(megabytes, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // One reader serves all iterations, so the parser's buffers are not allocated anew for each.
    quorvane::bench::SimdjsonSnapshotReader reader;
    // Created after the check, so the project's own decode in there still runs with the wipe.
    WithoutHeapWipe peer_alone;
    for (auto _ : state) {
        Snapshot snapshot;
        if (const char* error = reader.read(text, snapshot)) state.SkipWithError(error);
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Builds only the generic tree and fills no records, so it does less than the two decoders above.
void ParseNlohmannTree(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    WithoutHeapWipe peer_alone;
    for (auto _ : state) {
        auto tree = JsonValue::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Times the step from a parsed tree to records alone: the parse happens once, before the loop. The
// rate is still given in bytes of the text, to be comparable with the others.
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
        // Room for the whole text is reserved up front, so growing the string is not part of the
        // measured write.
        out.reserve(text.size());
        quorvane::json::write_text(out, snapshot);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void DumpNlohmannTree(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    const JsonValue tree = JsonValue::parse(text);
    // Declared after the tree, so it ends first: the strings of the loop are freed without the
    // wipe, the tree with it.
    WithoutHeapWipe peer_alone;
    for (auto _ : state) {
        std::string out = tree.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The arguments are sizes in MiB, passed to the functions through state.range(0).
BENCHMARK(DecodeRecords)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeRecordsSimdjson)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseNlohmannTree)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeFromParsedValue)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRecords)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(DumpNlohmannTree)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

// Without flags of its own the run is the comparison with the peers: five rounds of each, interleaved.
int main(int argc, char** argv) {
    // The two names can differ: simdjson picks the stage 1 implementation for the processor at run
    // time, while the On-Demand kernel is fixed when its unit is compiled. Both go along with the
    // results, so a reader can tell what the peer ran on.
    return quorvane::bench::run_interleaved_rounds(
        argc, argv,
        {{"simdjson stage 1", simdjson::get_active_implementation()->name()},
         {"simdjson On-Demand", quorvane::bench::SimdjsonSnapshotReader::on_demand_kind()}});
}
