// Fuzz target for the update package's unpacking: hostile bytes must give the one program or a refusal,
// never a crash, a hang, a file left behind after a refusal or a program that is not 0755. The first
// byte chooses what the rest is: even, the gzip archive itself; odd, the tar archive, which this target
// compresses first, so that mutations reach the tar reader past gzip's checksum.
// It reads one input from standard input (AFL++'s classic afl-g++ instrumentation, fork server mode):
//   afl-fuzz -i fuzz/update_package/seeds -o <out> -- <build>/fuzz/update_package_fuzz

#include "updater/update_package.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string gzip(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void check_one(const std::string& input, const std::filesystem::path& folder) {
    if (input.empty()) return;
    std::string rest = input.substr(1);
    std::filesystem::path archive = folder / "quorvane.tar.gz";
    std::filesystem::path destination = folder / "quorvane.new";
    std::ofstream(archive, std::ios::binary) << (input[0] % 2 == 0 ? rest : gzip(rest));
    auto extracted = quorvane::extract_update_binary(archive, destination);
    struct stat info {};
    bool exists = ::lstat(destination.c_str(), &info) == 0;
    if (!extracted) {
        if (exists) std::abort();
        return;
    }
    if (!exists || !S_ISREG(info.st_mode) || (info.st_mode & 07777) != 0755 || info.st_size == 0 ||
        std::uint64_t(info.st_size) > quorvane::max_update_expansion) {
        std::abort();
    }
}

}  // namespace

int main() {
    std::string input;
    char chunk[65536];
    for (ssize_t n; (n = read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(n));
    std::string pattern =
        std::filesystem::exists("/dev/shm") ? "/dev/shm/quorvane-fuzz-XXXXXX" : "/tmp/quorvane-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    check_one(input, pattern);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
