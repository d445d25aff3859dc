// The updater's package checks on a 100 MiB archive made at start (incompressible program bytes, so the
// archive is as large as the program): the minisign verification, prehashed and legacy, and the
// unpacking of the program, each with its time (median of five runs) and the growth of the resident set
// meanwhile. Both read the files in pieces, so the growth stays far below the file's size.
//   build/release/bench/update_bench [mebibytes=100]

#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/update_fixtures.hpp"
#include "updater/update_package.hpp"
#include "updater/update_signature.hpp"

namespace {

using namespace quorvane;
using Steady = std::chrono::steady_clock;

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
    }
    return -1;
}

// Runs the step five times; the median time, and the largest rise of the resident peak over the
// resident set just before a run (the peak is reset before each run).
void measure(const char* name, double mebibytes, const std::function<bool()>& step) {
    std::vector<double> seconds;
    long growth_kib = 0;
    for (int run = 0; run < 5; ++run) {
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = status_kib("VmRSS:");
        auto start = Steady::now();
        if (!step()) {
            std::printf("%s failed\n", name);
            std::exit(1);
        }
        seconds.push_back(std::chrono::duration<double>(Steady::now() - start).count());
        growth_kib = std::max(growth_kib, status_kib("VmHWM:") - before);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-34s %8.1f ms  %7.1f MiB/s  resident growth %6.2f MiB\n", name, seconds[2] * 1000,
                mebibytes / seconds[2], growth_kib / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 100;
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-update-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    std::filesystem::path folder = pattern;
    std::filesystem::path archive = folder / "quorvane.tar.gz";
    std::filesystem::path destination = folder / ".quorvane.new";

    std::uint64_t size = std::uint64_t(mebibytes) << 20;
    {
        test::GzipFileWriter writer(archive);
        writer.write(test::tar_header(test::TarEntry{.name = "quorvane", .declared_size = size}));
        std::string piece(1 << 20, '\0');
        std::array<unsigned char, randombytes_SEEDBYTES> seed{};
        for (std::size_t i = 0; i < mebibytes; ++i) {
            seed[0] = static_cast<unsigned char>(i);
            seed[1] = static_cast<unsigned char>(i >> 8);
            randombytes_buf_deterministic(piece.data(), piece.size(), seed.data());
            writer.write(piece);
        }
        writer.write(std::string(1024, '\0'));
    }
    double archive_mib = double(std::filesystem::file_size(archive)) / (1 << 20);
    std::printf("archive %.1f MiB holding a %zu MiB program\n", archive_mib, mebibytes);

    auto key = test::make_minisign_key();
    std::string public_key = key.public_key_setting();
    std::string prehashed = test::sign_minisign_file(key, archive).setting();
    measure("verify (ED, BLAKE2b-512 prehash)", archive_mib,
            [&] { return verify_update_file(archive, public_key, prehashed).has_value(); });

    // The legacy form signs the bytes themselves: its signature is made from the archive held once here.
    std::string legacy;
    {
        std::ifstream in(archive, std::ios::binary);
        std::string whole((std::istreambuf_iterator<char>(in)), {});
        legacy = test::sign_minisign(key, as_bytes(whole), test::MinisignAlgorithm::legacy).setting();
    }
    measure("verify (legacy Ed)", archive_mib,
            [&] { return verify_update_file(archive, public_key, legacy).has_value(); });

    measure("unpack the program", double(mebibytes), [&] {
        std::filesystem::remove(destination);
        return extract_update_binary(archive, destination).has_value();
    });

    // A control for the memory figure: the archive read whole grows the resident set by its size.
    measure("control: the archive read whole", archive_mib, [&] {
        std::ifstream in(archive, std::ios::binary);
        std::string whole((std::istreambuf_iterator<char>(in)), {});
        return !whole.empty();
    });

    std::filesystem::remove_all(folder);
    return 0;
}
