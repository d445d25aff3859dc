#pragma once
// A secret a test hands to the code under test without keeping a copy of its own, and the copies that stand
// anywhere in this process's writable memory (heaps, stacks, data of every library), each with the place
// it lies, so that a failing count tells where to look.
//
//   SplitSecret secret(73);
//   entry.password = secret.text();         // a fresh copy, moved into place
//   ...                                     // the code under test runs, then drops the secret
//   auto copies = secret.locate_copies();
//   EXPECT_EQ(copies.count(), 0u) << copies;  // each copy: its mapping and offset, under AddressSanitizer
//                                             // also the stacks that allocated (and freed) its block
//
// The secret itself is never stored: only two random halves whose bytewise XOR it is, compared byte by
// byte while scanning. A copy counts by all but its first 16 bytes: the allocator keeps its own links in
// the first bytes of a freed block (glibc's free lists, the sanitizer's free record), and a freed copy is
// a copy all the same. A secret of 16 bytes or fewer counts by all but its first byte: a text that short
// stands inside its string object (or within a longer text), never alone at the head of a block of its
// own, and a string moved from keeps all of it but the first byte, where the terminator of its new empty
// text is written. Memory is read through /proc/self/mem, so unmapped or guarded pages are skipped instead
// of faulting; the scan's own buffer is left out of the count and wiped afterwards. Several secrets are
// best looked for in one pass (`SplitSecret::locate_all`): the scan reads the whole process once.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_SCAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_SCAN_ASAN 1
#endif
#endif
#if defined(QUORVANE_SCAN_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace quorvane::test {

// One copy of a secret: its address, the mapping that holds it as /proc/self/maps names it (a file, [heap],
// [stack], or none for an anonymous one: a thread's stack, an arena of the allocator, the sanitizer's
// heap) with the copy's offset into it, and what the address sanitizer knows of the block around it.
struct SecretCopy {
    std::uintptr_t address = 0;
    std::string mapping;  // "start-end perms offset device inode [name]"
    std::uintptr_t offset = 0;
    std::string origin;  // the sanitizer's account; empty without it
};

// The copies a scan found; `readable` is false when memory could not be read at all (never a clean scan).
struct SecretCopies {
    bool readable = true;
    std::vector<SecretCopy> copies;

    // The number of copies; SIZE_MAX when memory could not be read.
    std::size_t count() const { return readable ? copies.size() : std::size_t(-1); }
};

inline std::ostream& operator<<(std::ostream& out, const SecretCopies& found) {
    if (!found.readable) return out << "memory could not be read through /proc/self/mem\n";
    out << found.copies.size() << " copies\n";
    for (const SecretCopy& copy : found.copies) {
        char address[32];
        std::snprintf(address, sizeof address, "%#zx", std::size_t(copy.address));
        char offset[32];
        std::snprintf(offset, sizeof offset, "%#zx", std::size_t(copy.offset));
        out << "- at " << address << ", offset " << offset << " into " << copy.mapping << '\n';
        if (!copy.origin.empty()) out << copy.origin;
    }
    return out;
}

class SplitSecret {
public:
    // Printable characters that neither JSON nor a URL escapes.
    static constexpr std::string_view printable =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~!$()*+,;=:@";
    // The characters of a base32 key (a one-time-code seed).
    static constexpr std::string_view base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

    // `size` random characters (at least 8) of the alphabet.
    explicit SplitSecret(std::size_t size, std::string_view alphabet = printable)
        : mask_(size), masked_(size), skipped_head_(size > short_secret ? allocator_head : short_head) {
        std::random_device device;
        for (std::size_t i = 0; i < size; ++i) {
            auto character = static_cast<std::uint8_t>(alphabet[device() % alphabet.size()]);
            mask_[i] = static_cast<std::uint8_t>(device());
            masked_[i] = character ^ mask_[i];
        }
    }

    std::size_t size() const { return mask_.size(); }

    // A new string holding the secret; the caller moves it where it belongs.
    std::string text() const {
        std::string out(size(), '\0');
        write_to(out.data());
        return out;
    }
    // The secret written over the `size()` bytes at `to`, in place (a stand-in already there, say), so that
    // no text on the way holds it.
    void write_to(char* to) const {
        for (std::size_t i = 0; i < size(); ++i) to[i] = static_cast<char>(byte(i));
    }

    // How often the secret, but for its first 16 bytes when it is longer than that (its first byte when
    // it is not), stands in the bytes.
    std::size_t count_in(const std::uint8_t* bytes, std::size_t length) const {
        std::size_t count = 0;
        for_each_in(bytes, length, [&](std::size_t) { ++count; });
        return count;
    }

    // Writes `stand_in` over every whole copy of the secret in the text and says how many there were: an
    // answer that carries the secret can then be compared with its expected text, and keeps no copy.
    std::size_t hide_in(std::string& text, char stand_in) const { return hide_in(text.data(), text.size(), stand_in); }
    std::size_t hide_in(char* text, std::size_t length, char stand_in) const {
        std::size_t hidden = 0;
        for_each_in(reinterpret_cast<const std::uint8_t*>(text), length, [&](std::size_t tail) {
            if (tail < skipped_head_ || !head_at(reinterpret_cast<const std::uint8_t*>(text) + tail)) return;
            std::memset(text + tail - skipped_head_, stand_in, size());
            ++hidden;
        });
        return hidden;
    }

    // Copies of the secret in every writable mapping of this process; SIZE_MAX when memory cannot be read.
    std::size_t copies_in_memory() const { return locate_copies().count(); }
    // The same copies, each with where it lies.
    SecretCopies locate_copies() const;
    // The copies of each secret, in one pass over the process's memory.
    static std::vector<SecretCopies> locate_all(const std::vector<const SplitSecret*>& secrets);

private:
    static constexpr std::size_t allocator_head = 16;
    static constexpr std::size_t short_secret = 16;
    static constexpr std::size_t short_head = 1;

    std::size_t counted_length() const { return size() - skipped_head_; }
    // Whether the bytes just before a counted tail at `tail` hold the secret's head.
    bool head_at(const std::uint8_t* tail) const {
        for (std::size_t i = 0; i < skipped_head_; ++i) {
            if (tail[std::ptrdiff_t(i) - std::ptrdiff_t(skipped_head_)] != byte(i)) return false;
        }
        return true;
    }

    std::uint8_t byte(std::size_t i) const { return mask_[i] ^ masked_[i]; }
    bool tail_at(const std::uint8_t* bytes) const {
        for (std::size_t i = skipped_head_; i < size(); ++i) {
            if (bytes[i - skipped_head_] != byte(i)) return false;
        }
        return true;
    }
    // Calls `found` with the position of the counted tail of every copy in the bytes.
    template <class Found>
    void for_each_in(const std::uint8_t* bytes, std::size_t length, Found found) const {
        const std::size_t tail = size() - skipped_head_;
        if (length < tail) return;
        const std::uint8_t first = byte(skipped_head_);
        const std::uint8_t* end = bytes + length - tail + 1;
        for (const std::uint8_t* p = bytes; p < end; ++p) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, first, std::size_t(end - p)));
            if (p == nullptr) break;
            if (tail_at(p)) found(std::size_t(p - bytes));
        }
    }

    std::vector<std::uint8_t> mask_;
    std::vector<std::uint8_t> masked_;
    std::size_t skipped_head_;
};

namespace detail {

struct MemoryRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string line;  // the mapping's line in /proc/self/maps
};

// The writable private mappings, read before the scan starts. Mappings of a gigabyte or more are the
// sanitizers' shadow memory, reserved and mostly never touched: the program's own data is never that large
// in a test.
inline std::vector<MemoryRange> writable_ranges() {
    std::vector<MemoryRange> ranges;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string span, permissions;
        fields >> span >> permissions;
        if (permissions.size() < 2 || permissions[0] != 'r' || permissions[1] != 'w') continue;
        if (line.find("[vvar") != std::string::npos) continue;
        auto dash = span.find('-');
        MemoryRange range{std::stoull(span.substr(0, dash), nullptr, 16),
                          std::stoull(span.substr(dash + 1), nullptr, 16), line};
        if (range.end - range.start >= (std::uintptr_t(1) << 30)) continue;
        ranges.push_back(std::move(range));
    }
    return ranges;
}

#if defined(QUORVANE_SCAN_ASAN)
// The frames of a stack the sanitizer recorded, symbolized as it prints them, one short line each: the
// allocator's and the standard library's own frames are left out, and the rest cut after ten.
inline void describe_stack(std::ostream& out, void** frames, std::size_t count) {
    std::size_t shown = 0;
    for (std::size_t i = 0; i < count && shown < 10; ++i) {
        char line[4096] = {};
        // A return address: the call stands just before it.
        void* call = static_cast<char*>(frames[i]) - 1;
        __sanitizer_symbolize_pc(call, "%F %L", line, sizeof line);
        std::string_view text(line);
        if (text.find("/usr/include/") != std::string_view::npos ||
            text.find("libsanitizer") != std::string_view::npos) {
            continue;
        }
        out << "      #" << i << ' ' << text.substr(0, 240) << '\n';
        ++shown;
    }
}

// What the address sanitizer tells of the address: the kind of memory, and for a heap block its place
// within the block and the stacks that allocated and freed it.
inline std::string sanitizer_origin(std::uintptr_t address) {
    void* at = reinterpret_cast<void*>(address);
    char name[256] = {};
    void* region = nullptr;
    std::size_t region_size = 0;
    const char* kind = __asan_locate_address(at, name, sizeof name, &region, &region_size);
    std::ostringstream out;
    out << "    the sanitizer: " << (kind ? kind : "unknown");
    if (name[0] != '\0') out << " \"" << name << '"';
    if (region != nullptr) {
        out << ", " << (address - reinterpret_cast<std::uintptr_t>(region)) << " bytes into a region of "
            << region_size;
    }
    out << '\n';
    if (kind == nullptr || std::string_view(kind) != "heap") return out.str();
    void* frames[64];
    int thread = -1;
    if (std::size_t count = __asan_get_alloc_stack(at, frames, 64, &thread); count > 0) {
        out << "    allocated by thread T" << thread << ":\n";
        describe_stack(out, frames, count);
    }
    if (std::size_t count = __asan_get_free_stack(at, frames, 64, &thread); count > 0) {
        out << "    freed by thread T" << thread << ":\n";
        describe_stack(out, frames, count);
    }
    return out.str();
}
#endif

inline SecretCopy placed_copy(std::uintptr_t address, const MemoryRange& range) {
    SecretCopy copy{address, range.line, address - range.start, {}};
#if defined(QUORVANE_SCAN_ASAN)
    copy.origin = sanitizer_origin(address);
#endif
    return copy;
}

}  // namespace detail

inline SecretCopies SplitSecret::locate_copies() const { return locate_all({this}).front(); }

inline std::vector<SecretCopies> SplitSecret::locate_all(const std::vector<const SplitSecret*>& secrets) {
    constexpr std::size_t chunk = 1 << 20;
    std::size_t longest = 1;
    for (const SplitSecret* secret : secrets) longest = std::max(longest, secret->counted_length());
    // Windows overlap by the longest counted length less one, so that a copy across two windows is found once.
    const std::size_t window = chunk + (longest - 1);
    const std::vector<SecretCopies> unreadable(secrets.size(), SecretCopies{false, {}});
    void* mapped = ::mmap(nullptr, window, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return unreadable;
    auto* buffer = static_cast<std::uint8_t*>(mapped);
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto own_start = reinterpret_cast<std::uintptr_t>(buffer);
    const auto own_end = own_start + (window + page - 1) / page * page;
    const auto ranges = detail::writable_ranges();
    int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0) {
        ::munmap(mapped, window);
        return unreadable;  // a scan that cannot read must not pass for a clean one
    }
    // Where the copies stand (of which secret, in which range); described once the scan is over, so that
    // the description's own allocations are not scanned half-way. Reserved beforehand for the same reason.
    struct Found {
        std::size_t secret;
        std::uintptr_t address;
        const detail::MemoryRange* range;
    };
    std::vector<Found> found;
    found.reserve(4096);

    // Reads [from, to) into the buffer page by page where a whole read fails; unreadable pages read as zeros.
    auto read_span = [&](std::uintptr_t from, std::uintptr_t to) {
        std::size_t length = to - from;
        if (::pread(memory, buffer, length, off_t(from)) == ssize_t(length)) return;
        for (std::size_t done = 0; done < length; done += page) {
            std::size_t piece = std::min(page, length - done);
            if (::pread(memory, buffer + done, piece, off_t(from + done)) != ssize_t(piece)) {
                std::memset(buffer + done, 0, piece);
            }
        }
    };
    for (const auto& range : ranges) {
        // The buffer's own pages hold what was just read: they are passed over.
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> parts;
        if (own_end <= range.start || own_start >= range.end) {
            parts.emplace_back(range.start, range.end);
        } else {
            if (range.start < own_start) parts.emplace_back(range.start, own_start);
            if (own_end < range.end) parts.emplace_back(own_end, range.end);
        }
        for (const auto& [start, end] : parts) {
            for (std::uintptr_t at = start; at < end; at += chunk) {
                std::uintptr_t to = std::min<std::uintptr_t>(end, at + window);
                read_span(at, to);
                // A copy is counted in the window where its tail starts, within the chunk.
                const std::size_t starts = std::min<std::uintptr_t>(chunk, to - at);
                for (std::size_t i = 0; i < secrets.size(); ++i) {
                    const SplitSecret& secret = *secrets[i];
                    const std::size_t length = std::min<std::size_t>(to - at, starts + secret.counted_length() - 1);
                    secret.for_each_in(buffer, length, [&](std::size_t tail) {
                        found.push_back({i, at + tail - secret.skipped_head_, &range});
                    });
                }
            }
        }
    }
    ::close(memory);
    std::memset(buffer, 0, window);
    ::munmap(mapped, window);

    std::vector<SecretCopies> copies(secrets.size());
    for (const Found& one : found) copies[one.secret].copies.push_back(detail::placed_copy(one.address, *one.range));
    return copies;
}

}  // namespace quorvane::test
