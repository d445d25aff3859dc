// The compact writer into a fresh string against serde_json's `to_vec` of the same records into a fresh
// Vec (bench/serde_peer, a typed Rust mirror of the records), at 1, 10 and 50 MB of snapshot text from two
// generators: the project's own (bench/snapshot_generator) and bench/gen_snapshot.py (seed 20240601), whose
// notes in several scripts, passwords and paths are dense in escapes and multi-byte characters.
//
// Both sides write records that a reader made from the same text (the peer's serde, the writer's the
// project's decoder). Each round times the writer and then the peer (the order alternating from round to
// round) a few times over and keeps their medians; the figures are the medians over the rounds, the freeing
// of the text left out on both sides. The peer writes its bytes out, and they must be the writer's bytes.
//
// Run: writer_bench [--rounds N] [--sizes 1,10,50] [--peer PATH] [--generator PATH] [--inputs FOLDER]
// (scripts/bench.sh builds the peer first, scripts/bench_setup.sh).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "json/record_mapping.hpp"
#include "load_average.hpp"
#include "records/snapshot.hpp"
#include "snapshot_generator.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane::Snapshot;
using Clock = std::chrono::steady_clock;

struct Options {
    int rounds = 7;
    std::vector<int> sizes{1, 10, 50};
    fs::path peer = QUORVANE_SERDE_PEER;
    fs::path generator = QUORVANE_SNAPSHOT_SCRIPT;
    fs::path inputs = QUORVANE_WRITER_INPUTS;
};

// The records of one benchmark input and the writer's text of them, which the peer reads.
struct Input {
    std::string name;
    Snapshot snapshot;
    fs::path text_path;
    std::size_t text_bytes = 0;
};

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "writer_bench: %s\n", message.c_str());
    std::exit(1);
}

// A shell command of words, each quoted. Appended piece by piece: GCC 12 misreads a literal joined to a
// temporary string as overlapping copies.
std::string shell_command(const std::vector<std::string>& words) {
    std::string command;
    for (const auto& word : words) command.append(command.empty() ? "'" : " '").append(word).append("'");
    return command;
}

Input make_input(const std::string& name, Snapshot snapshot, const fs::path& folder) {
    Input input{name, std::move(snapshot), folder / (name + ".records.json"), 0};
    const std::string text = quorvane::json::write_text(input.snapshot);
    write_file(input.text_path, text);
    input.text_bytes = text.size();
    return input;
}

// The generated records read back from their text, as the peer reads them: records laid out in memory by a
// reader, as in the application, not scattered among the generator's temporaries.
Input own_generator_input(int megabytes, const fs::path& folder) {
    const std::string text =
        quorvane::json::write_text(quorvane::bench::generate_snapshot(std::size_t(megabytes) << 20));
    auto snapshot = quorvane::decode_snapshot(text);
    if (!snapshot) fail("the generated snapshot does not read back: " + snapshot.error().text());
    return make_input("own-" + std::to_string(megabytes) + "MB", std::move(*snapshot), folder);
}

// The script's snapshot of `megabytes` million bytes, made once into the inputs folder and kept there.
Input script_input(int megabytes, const Options& options) {
    const std::string target = std::to_string(megabytes) + "000000";
    const fs::path made = options.inputs / ("gen_snapshot-" + target + "-20240601.json");
    if (!fs::exists(made)) {
        const std::string command =
            shell_command({"python3", options.generator.string(), made.string() + ".part", target, "20240601"}) +
            " >/dev/null";
        if (std::system(command.c_str()) != 0) fail("the snapshot script failed: " + command);
        fs::rename(made.string() + ".part", made);
    }
    auto snapshot = quorvane::decode_snapshot(read_file(made));
    if (!snapshot) fail(made.string() + ": " + snapshot.error().text());
    return make_input("script-" + std::to_string(megabytes) + "MB", std::move(*snapshot), options.inputs);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct WriterRound {
    double milliseconds;
    double faults;
};

WriterRound time_writer(const Input& input, int repeats) {
    std::vector<double> times, faults;
    for (int i = 0; i < repeats; ++i) {
        std::string out;
        const long faults_before = minor_faults();
        const auto start = Clock::now();
        quorvane::json::write_text(out, input.snapshot);
        const auto stop = Clock::now();
        faults.push_back(double(minor_faults() - faults_before));
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        if (out.size() != input.text_bytes) fail("the writer's text changed size between rounds");
    }
    return {median(times), median(faults)};
}

double time_peer(const Input& input, int repeats, const Options& options, const fs::path& peer_out) {
    const std::string command =
        shell_command({options.peer.string(), input.text_path.string(), peer_out.string(), std::to_string(repeats)});
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) fail("cannot run the peer: " + command);
    std::vector<double> times;
    for (unsigned long long nanoseconds = 0; std::fscanf(pipe, "%llu", &nanoseconds) == 1;) {
        times.push_back(double(nanoseconds) / 1e6);
    }
    if (::pclose(pipe) != 0 || times.empty()) fail("the peer failed: " + command);
    return median(times);
}

// The first place where the two texts differ, with some bytes of each around it.
std::string first_difference(const std::string& mine, const std::string& peers) {
    std::size_t at = 0;
    while (at < mine.size() && at < peers.size() && mine[at] == peers[at]) ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    std::ostringstream out;
    out << "at byte " << at << " of " << mine.size() << "/" << peers.size() << ": writer \"" << mine.substr(from, 80)
        << "\" peer \"" << peers.substr(from, 80) << "\"";
    return out.str();
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--rounds") {
            options.rounds = std::max(1, std::atoi(value.c_str()));
        } else if (flag == "--sizes") {
            options.sizes.clear();
            std::istringstream list(value);
            for (std::string size; std::getline(list, size, ',');) options.sizes.push_back(std::atoi(size.c_str()));
        } else if (flag == "--peer") {
            options.peer = value;
        } else if (flag == "--generator") {
            options.generator = value;
        } else if (flag == "--inputs") {
            options.inputs = value;
        } else {
            fail("unknown flag " + flag);
        }
    }
    if (argc % 2 == 0) fail("a flag without its value");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    if (!fs::exists(options.peer)) fail("no peer at " + options.peer.string() + " (scripts/bench_setup.sh builds it)");
    fs::create_directories(options.inputs);
    const fs::path peer_out = options.inputs / "peer-output.json";

    bool all_equal = true;
    std::printf("load average at start: %s\n", quorvane::bench::load_average().c_str());
    std::printf("%-14s %8s %11s %11s %8s %8s %12s  %s\n", "input", "MB", "writer ms", "serde ms", "ratio", "paired",
                "faults/write", "bytes");
    for (int megabytes : options.sizes) {
        for (int source = 0; source < 2; ++source) {
            const Input input =
                source == 0 ? script_input(megabytes, options) : own_generator_input(megabytes, options.inputs);
            // Enough writes a round that the small inputs are timed over tens of milliseconds too.
            const int repeats = std::max(5, 100 / megabytes);
            std::vector<double> writer_times, peer_times, faults, round_ratios;
            for (int round = 0; round < options.rounds; ++round) {
                if (round % 2 == 1) peer_times.push_back(time_peer(input, repeats, options, peer_out));
                const WriterRound mine = time_writer(input, repeats);
                writer_times.push_back(mine.milliseconds);
                faults.push_back(mine.faults);
                if (round % 2 == 0) peer_times.push_back(time_peer(input, repeats, options, peer_out));
                round_ratios.push_back(peer_times.back() / writer_times.back());
            }
            const std::string mine = read_file(input.text_path), peers = read_file(peer_out);
            const bool equal = mine == peers;
            all_equal = all_equal && equal;
            const double writer_ms = median(writer_times), peer_ms = median(peer_times);
            std::printf("%-14s %8.2f %11.3f %11.3f %7.2fx %7.2fx %12.0f  %s\n", input.name.c_str(),
                        double(input.text_bytes) / 1e6, writer_ms, peer_ms, peer_ms / writer_ms, median(round_ratios),
                        median(faults), equal ? "equal" : first_difference(mine, peers).c_str());
            std::fflush(stdout);
        }
    }
    std::printf(
        "ratio: serde_json's median time over the writer's (above 1: the writer is ahead); paired: the\n"
        "median of that ratio within each round; medians of %d interleaved rounds\n",
        options.rounds);
    std::printf("load average at end: %s\n", quorvane::bench::load_average().c_str());
    return all_equal ? 0 : 1;
}
