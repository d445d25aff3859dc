#pragma once
// A secret a test hands to the code under test without keeping a copy of its own, and a count of the
// copies that stand anywhere in this process's writable memory (heaps, stacks, data of every library).
//
//   SplitSecret secret(73);
//   entry.password = secret.text();         // a fresh copy, moved into place
//   ...                                     // the code under test runs, then drops the secret
//   EXPECT_EQ(secret.copies_in_memory(), 0u);
//
// The secret itself is never stored: only two random halves whose bytewise XOR it is, compared byte by
// byte while scanning. A copy counts by all but its first 16 bytes: the allocator keeps its own links in
// the first bytes of a freed block (glibc's free lists, the sanitizer's free record), and a freed copy is
// a copy all the same. Memory is read through /proc/self/mem, so unmapped or guarded pages are skipped
// instead of faulting; the scan's own buffer is left out of the count and wiped afterwards.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::test {

class SplitSecret {
public:
    // `size` (more than 16) random characters, printable and none that JSON or a URL would escape.
    explicit SplitSecret(std::size_t size) : mask_(size), masked_(size) {
        static constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~!$()*+,;=:@";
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
        for (std::size_t i = 0; i < size(); ++i) out[i] = static_cast<char>(byte(i));
        return out;
    }

    // How often the secret, but for its first 16 bytes, stands in the bytes.
    std::size_t count_in(const std::uint8_t* bytes, std::size_t length) const {
        const std::size_t tail = size() - skipped_head;
        std::size_t count = 0;
        if (length < tail) return 0;
        const std::uint8_t first = byte(skipped_head);
        const std::uint8_t* end = bytes + length - tail + 1;
        for (const std::uint8_t* p = bytes; p < end; ++p) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, first, std::size_t(end - p)));
            if (p == nullptr) break;
            if (tail_at(p)) ++count;
        }
        return count;
    }

    // Copies of the secret in every writable mapping of this process; SIZE_MAX when memory cannot be read.
    std::size_t copies_in_memory() const;

private:
    static constexpr std::size_t skipped_head = 16;

    std::uint8_t byte(std::size_t i) const { return mask_[i] ^ masked_[i]; }
    bool tail_at(const std::uint8_t* bytes) const {
        for (std::size_t i = skipped_head; i < size(); ++i) {
            if (bytes[i - skipped_head] != byte(i)) return false;
        }
        return true;
    }

    std::vector<std::uint8_t> mask_;
    std::vector<std::uint8_t> masked_;
};

namespace detail {

struct MemoryRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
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
        MemoryRange range{std::stoull(span.substr(0, dash), nullptr, 16), std::stoull(span.substr(dash + 1), nullptr, 16)};
        if (range.end - range.start >= (std::uintptr_t(1) << 30)) continue;
        ranges.push_back(range);
    }
    return ranges;
}

}  // namespace detail

inline std::size_t SplitSecret::copies_in_memory() const {
    constexpr std::size_t chunk = 1 << 20;
    // Windows overlap by the counted length less one, so that a copy across two windows is found once.
    const std::size_t window = chunk + (size() - skipped_head - 1);
    void* mapped = ::mmap(nullptr, window, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return std::size_t(-1);
    auto* buffer = static_cast<std::uint8_t*>(mapped);
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto own_start = reinterpret_cast<std::uintptr_t>(buffer);
    const auto own_end = own_start + (window + page - 1) / page * page;
    const auto ranges = detail::writable_ranges();
    int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0) {
        ::munmap(mapped, window);
        return std::size_t(-1);  // a scan that cannot read must not pass for a clean one
    }
    std::size_t count = 0;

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
        std::vector<detail::MemoryRange> parts;
        if (own_end <= range.start || own_start >= range.end) {
            parts.push_back(range);
        } else {
            if (range.start < own_start) parts.push_back({range.start, own_start});
            if (own_end < range.end) parts.push_back({own_end, range.end});
        }
        for (const auto& part : parts) {
            for (std::uintptr_t at = part.start; at < part.end; at += chunk) {
                std::uintptr_t to = std::min<std::uintptr_t>(part.end, at + window);
                read_span(at, to);
                count += count_in(buffer, to - at);
            }
        }
    }
    ::close(memory);
    std::memset(buffer, 0, window);
    ::munmap(mapped, window);
    return count;
}

}  // namespace quorvane::test
