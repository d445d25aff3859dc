/*
 * Finds the first byte that breaks UTF-8, skipping plain ASCII quickly, and uses that search
 * repeatedly to swap bad bytes for a replacement character.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quorvane {
namespace {

// The texts are mostly ASCII: eight bytes are checked at once.
bool eight_ascii_bytes(const unsigned char* bytes) {
    // memcpy allows an unaligned start; the mask tests the top bit of each byte, so byte order
    // does not matter.
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = bytes + text.size();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= 8 && eight_ascii_bytes(bytes + i)) {
            i += 8;
            continue;
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = utf8_sequence_length(bytes + i, end);
        if (length == 0) return i;
        i += length;
    }
    return std::nullopt;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (auto invalid = find_invalid_utf8(text)) {
        out.append(text.substr(0, *invalid));
        out += "\xEF\xBF\xBD";
        // Only one byte is dropped and the search resumes right after it, so the bytes FF FE
        // between two letters become two replacement characters.
        text.remove_prefix(*invalid + 1);
    }
    out.append(text);
    return out;
}

}  // namespace quorvane
