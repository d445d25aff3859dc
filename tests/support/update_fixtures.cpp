/*
 * Produces the pieces of an update package and leaves them open to damage by a test. Signing fills
 * a MinisignSignature whose fields are turned into text only when file_text() or setting() is
 * called, so edits made in between end up in the output unsigned. Tar entries become 512-byte
 * headers followed by padded data, and the resulting bytes can be compressed in one call or passed
 * piece by piece to a GzipFileWriter. The program runner is independent of the rest and waits for
 * its child to end.
 */
#include "support/update_fixtures.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/base64.hpp"

extern char** environ;

namespace quorvane::test {
namespace {

// Walks the bytes from last to first: 01 02 03 04 05 06 07 08 gives "0807060504030201".
std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id) {
    // minisign shows the id as a little-endian number.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = key_id.size(); i-- > 0;) {
        hex += digits[key_id[i] >> 4];
        hex += digits[key_id[i] & 15];
    }
    return hex;
}

// The global signature covers the 64 signature bytes followed by the trusted comment, but neither
// the algorithm nor the key id. Changing the comment afterwards therefore breaks this signature
// and leaves the first one valid.
MinisignSignature finish_signature(const MinisignKeyPair& key, const std::array<std::uint8_t, 64>& signature,
                                   std::string algorithm, std::string_view trusted_comment) {
    MinisignSignature file;
    file.algorithm = std::move(algorithm);
    file.key_id = key.key_id;
    file.signature.assign(signature.begin(), signature.end());
    file.trusted_comment = std::string(trusted_comment);
    Bytes global_message = file.signature;
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    file.global_signature.resize(crypto_sign_BYTES);
    crypto_sign_detached(file.global_signature.data(), nullptr, global_message.data(), global_message.size(),
                         key.secret_key.data());
    return file;
}

// Fills the digits from the right, with leading zeros: 0755 in a field of 8 becomes "0000755" and
// the NUL. Digits that do not fit are dropped from the high end.
void put_octal(std::string& header, std::size_t offset, std::size_t size, std::uint64_t value) {
    // size - 1 digits and a NUL, as POSIX writes it.
    for (std::size_t i = offset + size - 1; i-- > offset;) {
        header[i] = char('0' + (value & 7));
        value >>= 3;
    }
    header[offset + size - 1] = '\0';
}

// Adds no terminator: a text as long as the field fills it completely, and a shorter one relies on
// the zeros already in the header.
void put_text(std::string& header, std::size_t offset, std::size_t size, std::string_view text) {
    if (text.size() > size) throw std::invalid_argument("tar field too long");
    std::memcpy(header.data() + offset, text.data(), text.size());
}

// The outer remainder turns a full 512 into none: size 513 gives 511 zeros, sizes 0 and 512 give
// none.
std::string padding_for(std::size_t size) { return std::string((512 - size % 512) % 512, '\0'); }

}  // namespace

std::string MinisignKeyPair::public_key_file() const {
    Bytes line = {'E', 'd'};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), public_key.begin(), public_key.end());
    return "untrusted comment: minisign public key " + key_id_hex(key_id) + "\n" + encode_base64(line) + "\n";
}

// Encodes the whole two-line text, not just the key: lines of 55 and 56 characters plus two
// newlines are 113 bytes, hence 152 characters.
std::string MinisignKeyPair::public_key_setting() const { return encode_base64(as_bytes(public_key_file())); }

MinisignKeyPair make_minisign_key() {
    // A repeated call returns 1, which is no failure, so each key may call this again.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    MinisignKeyPair key;
    randombytes_buf(key.key_id.data(), key.key_id.size());
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    return key;
}

// The first base64 line holds 2 + 8 + 64 = 74 bytes, so 100 characters. The global signature has a
// line of its own, after the comment it covers.
std::string MinisignSignature::file_text() const {
    Bytes line(algorithm.begin(), algorithm.end());
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), signature.begin(), signature.end());
    return "untrusted comment: " + untrusted_comment + "\n" + encode_base64(line) +
           "\ntrusted comment: " + trusted_comment + "\n" + encode_base64(global_signature) + "\n";
}

std::string MinisignSignature::setting() const { return encode_base64(as_bytes(file_text())); }

MinisignSignature sign_minisign(const MinisignKeyPair& key, ByteView data, MinisignAlgorithm algorithm,
                                std::string_view trusted_comment) {
    std::array<std::uint8_t, 64> signature{};
    // The two-letter tag must match what was signed, as it tells a verifier whether to hash the
    // data first.
    if (algorithm == MinisignAlgorithm::legacy) {
        crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), key.secret_key.data());
        return finish_signature(key, signature, "Ed", trusted_comment);
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), key.secret_key.data());
    return finish_signature(key, signature, "ED", trusted_comment);
}

MinisignSignature sign_minisign_file(const MinisignKeyPair& key, const std::filesystem::path& path) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(1 << 20);
    // The last read usually comes up short and fails, yet gcount() still holds its bytes: a file
    // of 1.5 MiB is hashed as 1 MiB and then 0.5 MiB. The read after that gets nothing and ends
    // the loop.
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                  std::size_t(in.gcount()));
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), key.secret_key.data());
    return finish_signature(key, signature, "ED", default_trusted_comment);
}

std::string tar_header(const TarEntry& entry) {
    std::string header(512, '\0');
    put_text(header, 0, 100, entry.name);
    put_octal(header, 100, 8, 0755);
    put_octal(header, 108, 8, 1000);
    put_octal(header, 116, 8, 1000);
    // Changes only the header; tar_archive() still writes and pads the real data.
    std::uint64_t size = entry.declared_size.value_or(entry.data.size());
    if (entry.base256_size) {
        header[124] = char(0x80);
        // Big-endian, low byte last, after the marker byte: size 258 puts 1 in byte 134 and 2 in
        // byte 135.
        for (std::size_t i = 135; i > 124; --i, size >>= 8) header[i] = char(size & 0xff);
    } else {
        put_octal(header, 124, 12, size);
    }
    put_octal(header, 136, 12, 1766102400);
    header[156] = entry.type;
    put_text(header, 157, 100, entry.link_name);
    // The explicit length 8 keeps the NUL inside the literals. The POSIX one is split because
    // "\000" would be read as a single octal escape.
    put_text(header, 257, 8,
             entry.gnu_magic ? std::string_view("ustar  \0", 8)
                             : std::string_view("ustar\0"
                                                "00",
                                                8));
    put_text(header, 265, 32, "builder");
    put_text(header, 297, 32, "builder");
    put_text(header, 345, 155, entry.prefix);
    // The checksum is taken with its own field as eight spaces, so this comes after all other
    // fields. Bytes are added unsigned, or the 0x80 size marker would count as -128.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : header) sum += static_cast<unsigned char>(c);
    if (entry.bad_checksum) ++sum;
    // Six digits and a NUL, with the space after them in byte 155.
    put_octal(header, 148, 7, sum);
    header[155] = ' ';
    return header;
}

// An entry with 600 bytes of data takes 512 + 600 + 424 = 1536 bytes, so the next header starts on
// a block boundary.
std::string tar_archive(const std::vector<TarEntry>& entries, bool end_marker) {
    std::string archive;
    for (const TarEntry& entry : entries) {
        archive += tar_header(entry);
        archive += entry.data;
        archive += padding_for(entry.data.size());
    }
    if (end_marker) archive += std::string(1024, '\0');
    return archive;
}

TarEntry pax_entry(const std::vector<std::pair<std::string, std::string>>& records, char type) {
    TarEntry entry{.name = "PaxHeaders/quorvane", .type = type};
    for (const auto& [key, value] : records) {
        // The length counts itself: grow it until its own digits fit.
        std::size_t body = 1 + key.size() + 1 + value.size() + 1;
        // For path=ab the body is 9. Length 10 fails, since 2 digits + 9 make 11; length 11 fits,
        // giving "11 path=ab" and a newline.
        std::size_t length = body + 1;
        while (std::to_string(length).size() + body != length) ++length;
        entry.data += std::to_string(length) + " " + key + "=" + value + "\n";
    }
    return entry;
}

// The NUL is part of the data, so the size is one more than the name's. Place this directly before
// the entry it names.
TarEntry gnu_long_name(std::string_view name) {
    return TarEntry{.name = "././@LongLink", .type = 'L', .data = std::string(name) + '\0', .gnu_magic = true};
}

std::string gzip_compress(std::string_view data) {
    z_stream stream{};
    // Adding 16 to the window bits selects the gzip wrapper instead of zlib's own.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that one deflate() call with Z_FINISH can complete the stream.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct GzipFileWriter::State {
    z_stream stream{};
    std::vector<Bytef> output = std::vector<Bytef>(1 << 16);
};

GzipFileWriter::GzipFileWriter(const std::filesystem::path& path)
    : file_(std::fopen(path.c_str(), "wb")), state_(new State) {
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path.string());
    deflateInit2(&state_->stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
}

GzipFileWriter::~GzipFileWriter() {
    close();
    delete state_;
}

// The data need only live for this call, since all of it is consumed before returning. Not to be
// called after close(), which ends the stream and the file.
void GzipFileWriter::write(std::string_view data) {
    state_->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    state_->stream.avail_in = uInt(data.size());
    deflate_into_file(Z_NO_FLUSH);
}

// Z_FINISH writes out what zlib still holds and the gzip trailer, so it must precede deflateEnd().
// The null file_ makes a second call, such as the destructor's, do nothing.
void GzipFileWriter::close() {
    if (file_ == nullptr) return;
    state_->stream.avail_in = 0;
    deflate_into_file(Z_FINISH);
    deflateEnd(&state_->stream);
    std::fclose(std::exchange(file_, nullptr));
}

// A completely filled buffer means more output may be waiting, so the loop goes on. When
// finishing, spare room is not enough: only Z_STREAM_END shows that the trailer is out.
void GzipFileWriter::deflate_into_file(int flush) {
    int result = Z_OK;
    do {
        state_->stream.next_out = state_->output.data();
        state_->stream.avail_out = uInt(state_->output.size());
        result = deflate(&state_->stream, flush);
        std::fwrite(state_->output.data(), 1, state_->output.size() - state_->stream.avail_out, file_);
    } while (state_->stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

// The argv pointers borrow from `arguments`, which must hold at least the program's path. Standard
// error is inherited, so the child's messages stay visible.
int run_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so only other errors end it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvane::test
