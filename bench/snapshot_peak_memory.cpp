// Peak memory while decoding one large snapshot: reads the file, decodes it once, and reports the
// resident-set peak before and after against the file's size.

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "snapshot_generator.hpp"

namespace {

// On Linux the figure is in KiB. It is the highest value since the process began and does not go
// down when memory is freed.
long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
    std::string path = "/tmp/quorvane-snapshot-" + std::to_string(megabytes) + "mb.json";
    {
        std::ifstream probe(path);
        if (!probe) {
            // Generating raises the peak of this process, which would hide what decoding adds, so
            // the run ends here and the next one finds the file.
            std::ofstream(path, std::ios::binary)
                << quorvane::json::write_text(quorvane::bench::generate_snapshot(megabytes << 20));
            std::printf("generated %s; run again in a fresh process to measure\n", path.c_str());
            return 0;
        }
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str();
    // The file's text and the stream's copy of it are both in memory by now and stay there, so
    // they count in the figure before decoding.
    long before = peak_kib();
    auto snapshot = quorvane::decode_snapshot(text);
    long after = peak_kib();
    if (!snapshot) {
        std::printf("decode failed: %s\n", snapshot.error().text().c_str());
        return 1;
    }
    // The difference is how far decoding pushed the peak up: 102400 KiB more for a 50 MiB file
    // prints as 100.0 MiB and 2.00x.
    std::printf(
        "file %.1f MiB; peak RSS before decoding %.1f MiB, after %.1f MiB; decoding added %.1f MiB (%.2fx the file)\n",
        text.size() / 1048576.0, before / 1024.0, after / 1024.0, (after - before) / 1024.0,
        (after - before) * 1024.0 / static_cast<double>(text.size()));
    return 0;
}
