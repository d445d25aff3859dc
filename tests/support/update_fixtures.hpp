#pragma once
// Update packages made at test time: minisign key pairs and signatures made with libsodium (no key is
// kept in the repository), tar archives written header by header so that tests can make bad ones, and
// gzip compression, whole or streamed to a file.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.hpp"

namespace quorvane::test {

struct MinisignKeyPair {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};

    // The public-key file's text, and its base64 as the updater's setting holds it (152 characters).
    std::string public_key_file() const;
    std::string public_key_setting() const;
};
MinisignKeyPair make_minisign_key();

enum class MinisignAlgorithm { prehashed, legacy };

// A signature file's parts, for tests to edit before it is written out.
struct MinisignSignature {
    std::string untrusted_comment = "signature from minisign secret key";
    std::string algorithm;  // "ED" (over the BLAKE2b-512 of the data) or "Ed" (over the data)
    std::array<std::uint8_t, 8> key_id{};
    Bytes signature;
    std::string trusted_comment;
    Bytes global_signature;

    std::string file_text() const;
    // The base64 of the file's text, as the feed carries it.
    std::string setting() const;
};
inline constexpr std::string_view default_trusted_comment = "timestamp:1766102400\tfile:quorvane.tar.gz";
MinisignSignature sign_minisign(const MinisignKeyPair& key, ByteView data, MinisignAlgorithm algorithm,
                                std::string_view trusted_comment = default_trusted_comment);
// A prehashed signature of the file, read in pieces.
MinisignSignature sign_minisign_file(const MinisignKeyPair& key, const std::filesystem::path& path);

// One tar header and its data; the fields a bad archive needs are open to the test.
struct TarEntry {
    std::string name;
    char type = '0';
    std::string data;
    std::string link_name;
    std::string prefix;                          // the POSIX header's name prefix
    std::optional<std::uint64_t> declared_size;  // the header's size, when it must differ from the data's
    bool base256_size = false;                   // GNU's binary size field
    bool gnu_magic = false;                      // "ustar  " instead of POSIX "ustar" "00"
    bool bad_checksum = false;
};
// The 512-byte header of the entry.
std::string tar_header(const TarEntry& entry);
// Header, data and padding of each entry, then (with end_marker) the two zero blocks.
std::string tar_archive(const std::vector<TarEntry>& entries, bool end_marker = true);
// A pax extended header ('x', or 'g' for a global one) carrying the records.
TarEntry pax_entry(const std::vector<std::pair<std::string, std::string>>& records, char type = 'x');
// A GNU long-name entry naming the next entry.
TarEntry gnu_long_name(std::string_view name);

std::string gzip_compress(std::string_view data);

// gzip written to a file as the data comes, for archives too large to hold.
class GzipFileWriter {
public:
    explicit GzipFileWriter(const std::filesystem::path& path);
    GzipFileWriter(const GzipFileWriter&) = delete;
    GzipFileWriter& operator=(const GzipFileWriter&) = delete;
    ~GzipFileWriter();
    void write(std::string_view data);
    void close();

private:
    void deflate_into_file(int flush);
    std::FILE* file_ = nullptr;
    struct State;
    State* state_ = nullptr;
};

// Runs a program (argv[0] a full path) with its standard input and output on /dev/null; its exit status,
// or -1 when it could not start or did not exit.
int run_program(const std::vector<std::string>& arguments);

}  // namespace quorvane::test
