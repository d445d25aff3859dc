/*
 * Unpacks the single program file of a gzip-compressed tar archive into a new file. The archive is
 * read in pieces: Inflater decompresses each one, and TarStream walks the tar entries as a state
 * machine and passes the program's bytes to ProgramFile, so the archive is never held in memory
 * whole. Apart from extension records, an entry that is not the program, or a second program,
 * fails the unpacking. The program is written before the rest of the archive has been checked; on
 * an error commit is not reached and ProgramFile's destructor removes the file.
 */
#include "updater/update_package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/bytes.hpp"
#include "common/private_file.hpp"
#include "common/text_pattern.hpp"
#include "updater/update_texts.hpp"

namespace quorvane {
namespace {

using Status = std::expected<void, std::string>;

// Tar works in blocks of this size: a header fills one, and an entry's data is padded up to a
// whole number of them.
constexpr std::size_t block_size = 512;
constexpr std::size_t io_piece = 64 * 1024;
// Extension records name one entry; anything longer is not from a sane packer.
constexpr std::uint64_t max_extension_size = 64 * 1024;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

std::unexpected<std::string> system_failure(std::string_view pattern, int error) {
    return std::unexpected(fill_text(pattern, {std::error_code(error, std::system_category()).message()}));
}

// The destination while it is written: removed again unless `commit` succeeded.
class ProgramFile {
public:
    explicit ProgramFile(std::filesystem::path path) : path_(std::move(path)) {}
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;
    ~ProgramFile() {
        if (fd_ >= 0) ::close(fd_);
        // `created_` is set only once open has succeeded, so a file that already stood at this
        // path is left in place.
        if (created_ && !committed_) ::unlink(path_.c_str());
    }

    Status create() {
        // O_EXCL makes an existing file or link at the path an error rather than something to
        // overwrite. Until commit the file is open to its owner only and not executable.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return system_failure(update_texts::cannot_write_program, errno);
        created_ = true;
        return {};
    }

    Status write(ByteView bytes) {
        while (!bytes.empty()) {
            // A write may take only part of the bytes, so the loop goes on with the rest; an
            // interrupted one is simply repeated.
            ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return system_failure(update_texts::cannot_write_program, errno);
            bytes = bytes.subspan(std::size_t(written));
        }
        return {};
    }

    Status commit() {
        // The file becomes executable only now that all of it is written, and fsync reports disk
        // errors that the writes themselves may not have shown.
        if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0)
            return system_failure(update_texts::cannot_write_program, errno);
        // Given up before closing, so the destructor does not close the same number again if close
        // reports an error. `committed_` is still false then, and the file is removed.
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return system_failure(update_texts::cannot_write_program, errno);
        committed_ = true;
        return {};
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

// --- tar header fields

std::string_view field(const std::array<std::uint8_t, block_size>& block, std::size_t offset, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(block.data()) + offset, size);
    // A value that fills its whole field has no NUL; find then returns npos and the full field is
    // kept.
    return text.substr(0, text.find('\0'));
}

// An octal number as tar writes it (leading spaces, then digits, ended by a space, a NUL or the field's
// end), or GNU's base-256 form for a positive number (first byte 0x80).
std::optional<std::uint64_t> number_field(const std::array<std::uint8_t, block_size>& block, std::size_t offset,
                                          std::size_t size) {
    const std::uint8_t* bytes = block.data() + offset;
    std::uint64_t value = 0;
    if (bytes[0] == 0x80) {
        for (std::size_t i = 1; i < size; ++i) {
            // The top byte must be free before the shift, else the size would lose its high bits
            // and come out small.
            if (value > (UINT64_MAX >> 8)) return std::nullopt;
            value = (value << 8) | bytes[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < size && bytes[i] == ' ') ++i;
    std::size_t digits = 0;
    // Each octal digit adds three bits: "00000001750" gives 1000.
    for (; i < size && bytes[i] >= '0' && bytes[i] <= '7'; ++i, ++digits) {
        if (value > (UINT64_MAX >> 3)) return std::nullopt;
        value = (value << 3) | std::uint64_t(bytes[i] - '0');
    }
    // A blank field is no number; it does not read as zero.
    if (digits == 0) return std::nullopt;
    for (; i < size; ++i) {
        if (bytes[i] != ' ' && bytes[i] != '\0') return std::nullopt;
    }
    return value;
}

// The header's checksum: its bytes summed with the checksum field read as spaces (unsigned, or signed
// as some old packers did).
bool checksum_matches(const std::array<std::uint8_t, block_size>& block) {
    auto stored = number_field(block, 148, 8);
    if (!stored) return false;
    std::uint64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < block_size; ++i) {
        // The sum was made before the checksum itself was known, so its eight bytes count as
        // spaces, 256 in all.
        std::uint8_t byte = (i >= 148 && i < 156) ? ' ' : block[i];
        unsigned_sum += byte;
        signed_sum += static_cast<std::int8_t>(byte);
    }
    // The two sums differ only when the header has bytes of 0x80 and above, as in a name that is
    // not ASCII.
    return *stored == unsigned_sum || std::int64_t(*stored) == signed_sum;
}

enum class Magic { none, posix, gnu };

Magic header_magic(const std::array<std::uint8_t, block_size>& block) {
    std::string_view magic(reinterpret_cast<const char*>(block.data()) + 257, 8);
    // The literal is split because "\000" would be read as one octal escape, a single NUL, instead
    // of a NUL and two zeros. The length is given since the text contains a NUL.
    if (magic == std::string_view("ustar\0"
                                  "00",
                                  8))
        return Magic::posix;
    if (magic == std::string_view("ustar  \0", 8)) return Magic::gnu;
    return Magic::none;
}

bool is_zero_block(const std::array<std::uint8_t, block_size>& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t byte) { return byte == 0; });
}

// A name that leaves the folder it is unpacked in: absolute, or with a ".." component.
bool is_escaping_name(std::string_view name) {
    if (name.starts_with('/')) return true;
    // Compares whole components: "a/../b" is caught at its second one, while "..a" passes.
    while (!name.empty()) {
        auto end = name.find('/');
        if (name.substr(0, end) == "..") return true;
        name.remove_prefix(end == std::string_view::npos ? name.size() : end + 1);
    }
    return false;
}

// --- pax extended headers: records "LENGTH KEY=VALUE\n", LENGTH counting the whole record.

struct Extensions {
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
    // Set by a "linkpath" record; the target is not kept, as its presence alone refuses the
    // archive.
    bool names_link = false;
};

std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        // The bound leaves room for any digit, so neither the product nor the sum can wrap.
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

std::optional<Extensions> read_pax_records(std::string_view records) {
    Extensions extensions;
    while (!records.empty()) {
        auto space = records.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        auto length = decimal(records.substr(0, space));
        // LENGTH has to reach past its own space, stay within the data and end on the newline.
        // This also keeps the subtraction below from going under zero and guarantees that each
        // round shortens the records.
        if (!length || *length <= space + 1 || *length > records.size() || records[*length - 1] != '\n') {
            return std::nullopt;
        }
        // For "17 path=quorvane\n" the space is at 2, so 13 characters from position 3 are taken:
        // "path=quorvane", without the newline.
        std::string_view record = records.substr(space + 1, *length - space - 2);
        records.remove_prefix(*length);
        auto equals = record.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        std::string_view key = record.substr(0, equals), value = record.substr(equals + 1);
        // Keys other than these three are ignored, and of a repeated key the last value counts.
        if (key == "path") extensions.path = std::string(value);
        if (key == "linkpath") extensions.names_link = true;
        if (key == "size") {
            extensions.size = decimal(value);
            if (!extensions.size) return std::nullopt;
        }
    }
    return extensions;
}

// --- the archive's entries, read from the decompressed bytes as they come

class TarStream {
public:
    explicit TarStream(ProgramFile& program) : program_(program) {}

    // Pieces may be cut anywhere, even inside a header, so all progress is kept in the fields
    // between calls. Each step takes at least one byte, which ends the loop: the program state is
    // entered only with bytes remaining.
    Status consume(ByteView bytes) {
        while (!bytes.empty()) {
            auto step = state_ == State::program ? take_program(bytes) : take_block_part(bytes);
            if (!step) return step;
        }
        return {};
    }

    Status finish() const {
        // The data may stop only between entries or in the trailer. Missing zero blocks at the end
        // are accepted; a cut header, extension, program or padding is not.
        if (filled_ != 0 || (state_ != State::header && state_ != State::trailer)) {
            return fail(update_texts::not_an_archive);
        }
        if (!program_found_) return fail(update_texts::not_one_program);
        return {};
    }

private:
    // header: the next block is a header; extension: an extension entry's data; program: the program's
    // bytes; padding: the rest of the program's last block; trailer: only zero bytes may follow.
    enum class State { header, extension, program, padding, trailer };
    enum class ExtensionKind { pax, pax_global, long_name };

    // Program bytes go straight to the file without passing through `block_`, up to the entry's
    // size; what follows in the piece is left for the next state.
    Status take_program(ByteView& bytes) {
        auto count = std::size_t(std::min<std::uint64_t>(remaining_, bytes.size()));
        if (auto written = program_.write(bytes.first(count)); !written) return written;
        bytes = bytes.subspan(count);
        remaining_ -= count;
        if (remaining_ == 0) state_ = padding_ == 0 ? State::header : State::padding;
        return {};
    }

    // Header, extension, padding and trailer bytes, gathered a block at a time.
    Status take_block_part(ByteView& bytes) {
        // Once the first zero block has been seen, a nonzero byte would mean more content after
        // the end. The trailer's length is not checked.
        if (state_ == State::trailer) {
            bool all_zero = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
            bytes = {};
            return all_zero ? Status{} : fail(update_texts::not_one_program);
        }
        // Padding is counted down and dropped; other states fill `block_` up to 512 bytes, perhaps
        // over several calls.
        std::size_t wanted = state_ == State::padding ? padding_ : block_size - filled_;
        std::size_t count = std::min(wanted, bytes.size());
        if (state_ != State::padding) std::copy_n(bytes.begin(), count, block_.begin() + std::ptrdiff_t(filled_));
        bytes = bytes.subspan(count);
        if (state_ == State::padding) {
            padding_ -= count;
            if (padding_ == 0) state_ = State::header;
            return {};
        }
        filled_ += count;
        if (filled_ < block_size) return {};
        filled_ = 0;
        return state_ == State::header ? read_header() : take_extension_block();
    }

    Status take_extension_block() {
        // The last block is only partly data: a record of 600 bytes takes 512 from the first block
        // and 88 from the second, whose rest is padding.
        auto count = std::size_t(std::min<std::uint64_t>(remaining_, block_size));
        extension_.append(reinterpret_cast<const char*>(block_.data()), count);
        remaining_ -= count;
        if (remaining_ > 0) return {};
        state_ = State::header;
        return apply_extension();
    }

    Status apply_extension() {
        if (extension_kind_ == ExtensionKind::long_name) {
            // GNU tar ends the long name with a NUL, which is not part of it.
            long_name_ = extension_.substr(0, extension_.find('\0'));
            return {};
        }
        auto records = read_pax_records(extension_);
        if (!records) return fail(update_texts::not_an_archive);
        // Refused for both kinds of pax header, since the program must be a plain file.
        if (records->names_link) return fail(update_texts::unsafe_entry);
        // A global header speaks for every entry after it: it may not rename or resize them.
        if (extension_kind_ == ExtensionKind::pax_global) {
            return records->path || records->size ? fail(update_texts::unsafe_entry) : Status{};
        }
        // Held for the next program entry; a second pax header before it replaces the first one
        // whole.
        pax_ = std::move(*records);
        return {};
    }

    Status read_header() {
        // Has to be tested first: an all-zero block has neither magic nor checksum and would be
        // refused as a broken header.
        if (is_zero_block(block_)) {
            state_ = State::trailer;
            return {};
        }
        Magic magic = header_magic(block_);
        auto size = number_field(block_, 124, 12);
        if (magic == Magic::none || !checksum_matches(block_) || !size) return fail(update_texts::not_an_archive);
        char type = static_cast<char>(block_[156]);
        switch (type) {
            case 'x': return start_extension(ExtensionKind::pax, *size);
            case 'g': return start_extension(ExtensionKind::pax_global, *size);
            case 'L': return start_extension(ExtensionKind::long_name, *size);
            // Link names, hard and symbolic links, devices and FIFOs are refused as unsafe. A
            // directory ('5') falls to the default and is refused as not being the program.
            case 'K':
            case '1':
            case '2':
            case '3':
            case '4':
            case '6': return fail(update_texts::unsafe_entry);
            case '0':
            case '\0': return start_program(magic, *size);
            default: return fail(update_texts::not_one_program);
        }
    }

    Status start_extension(ExtensionKind kind, std::uint64_t size) {
        // Checked before anything is gathered, because the extension is kept in memory.
        if (size > max_extension_size) return fail(update_texts::not_an_archive);
        extension_kind_ = kind;
        extension_.clear();
        remaining_ = size;
        // With no data there is no block to come that would trigger this, so an empty extension is
        // applied at once.
        if (size == 0) return apply_extension();
        state_ = State::extension;
        return {};
    }

    std::string entry_name(Magic magic) const {
        // A name from an extension wins over the header, whose name field holds 100 bytes at most.
        // The prefix is read only from POSIX headers; GNU's use those bytes for other things.
        if (pax_.path) return *pax_.path;
        if (long_name_) return *long_name_;
        std::string name(field(block_, 0, 100));
        std::string_view prefix = magic == Magic::posix ? field(block_, 345, 155) : std::string_view();
        return prefix.empty() ? name : std::string(prefix) + "/" + name;
    }

    Status start_program(Magic magic, std::uint64_t header_size) {
        if (program_found_) return fail(update_texts::not_one_program);
        std::string name = entry_name(magic);
        // The name has to match exactly anyway; this test comes first so that an escaping name is
        // reported as unsafe.
        if (is_escaping_name(name)) return fail(update_texts::unsafe_entry);
        if (name != "quorvane" && name != "./quorvane") return fail(update_texts::not_one_program);
        // The pax size replaces the header's, so the limits, the byte count and the padding must
        // all use this value.
        std::uint64_t size = pax_.size.value_or(header_size);
        if (size > max_update_expansion) return fail(update_texts::package_too_large);
        if (size == 0) return fail(update_texts::empty_program);
        program_found_ = true;
        // Extensions apply to one entry only, so they are dropped once used.
        pax_ = {};
        long_name_.reset();
        remaining_ = size;
        // The outer remainder turns a full block of padding into none: 1000 bytes need 24 more,
        // 1024 need 0 rather than 512.
        padding_ = std::size_t((block_size - size % block_size) % block_size);
        state_ = State::program;
        return {};
    }

    ProgramFile& program_;
    State state_ = State::header;
    std::array<std::uint8_t, block_size> block_{};
    // Bytes of `block_` gathered so far; back to 0 whenever a block is complete.
    std::size_t filled_ = 0;
    // Data still to come of the current entry, be it the program or an extension.
    std::uint64_t remaining_ = 0;
    std::size_t padding_ = 0;
    ExtensionKind extension_kind_ = ExtensionKind::pax;
    std::string extension_;
    Extensions pax_;
    std::optional<std::string> long_name_;
    bool program_found_ = false;
};

// --- gzip: one or more members, inflated a piece at a time

class Inflater {
public:
    // Adding 16 makes zlib accept the gzip format only. The zeroed stream selects zlib's own
    // memory functions.
    Inflater() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ok_) inflateEnd(&stream_);
    }

    // Inflates the input piece, handing every output piece to the sink.
    template <class Sink>
    Status feed(ByteView input, Sink&& sink) {
        if (!ok_) return fail(update_texts::not_an_archive);
        stream_.next_in = const_cast<Bytef*>(input.data());
        stream_.avail_in = uInt(input.size());
        // Until the input is used up and the last round left room in the output (nothing held back).
        do {
            if (member_ended_) {
                // Stops before the reset, which would clear `member_ended_` and make a complete
                // archive look cut short to ended().
                if (stream_.avail_in == 0) break;
                // Another member follows the end of the last one.
                if (inflateReset(&stream_) != Z_OK) return fail(update_texts::not_an_archive);
                member_ended_ = false;
            }
            stream_.next_out = output_.data();
            stream_.avail_out = uInt(output_.size());
            int result = inflate(&stream_, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, as when the output was exactly
            // full and nothing was held back; the round then yields no bytes.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                return fail(update_texts::not_an_archive);
            }
            member_ended_ = result == Z_STREAM_END;
            std::size_t produced = output_.size() - stream_.avail_out;
            expanded_ += produced;
            // Counted over all members and tested before the sink, so nothing past the limit
            // reaches the file, however small the archive is.
            if (expanded_ > max_update_expansion) return fail(update_texts::package_too_large);
            if (auto taken = sink(ByteView(output_.data(), produced)); !taken) return taken;
        } while (stream_.avail_in > 0 || stream_.avail_out == 0);
        return {};
    }

    // Whether the input so far ends exactly at the end of a member.
    bool ended() const { return member_ended_; }

private:
    z_stream stream_{};
    bool ok_ = false;
    bool member_ended_ = false;
    std::uint64_t expanded_ = 0;
    std::vector<Bytef> output_ = std::vector<Bytef>(io_piece);
};

Status unpack(int archive_fd, ProgramFile& program) {
    TarStream tar(program);
    Inflater inflater;
    auto to_tar = [&tar](ByteView bytes) { return tar.consume(bytes); };
    std::vector<std::uint8_t> piece(io_piece);
    bool any_input = false;
    while (true) {
        ssize_t got = ::read(archive_fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return system_failure(update_texts::cannot_read_package, errno);
        if (got == 0) break;
        any_input = true;
        if (auto fed = inflater.feed(ByteView(piece.data(), std::size_t(got)), to_tar); !fed) return fed;
    }
    // Reading to the end of the file is not enough: an archive that is empty or stops inside a
    // gzip member fails here, even if its tar entries look complete.
    if (!any_input || !inflater.ended()) return fail(update_texts::not_an_archive);
    return tar.finish();
}

}  // namespace

std::expected<void, std::string> extract_update_binary(const std::filesystem::path& archive,
                                                       const std::filesystem::path& destination) {
    // Opened before the destination is created, so an unreadable archive leaves no file behind
    // even for a moment.
    FileDescriptor archive_file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!archive_file.valid()) return system_failure(update_texts::cannot_read_package, errno);
    ProgramFile program(destination);
    if (auto created = program.create(); !created) return created;
    if (auto unpacked = unpack(archive_file.get(), program); !unpacked) return unpacked;
    return program.commit();
}

}  // namespace quorvane
