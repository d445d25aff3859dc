#include "common/base32.hpp"

#include <cstdint>

#include "common/wipe.hpp"

namespace quorvane {
namespace {

int base32_digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

}  // namespace

std::optional<Bytes> decode_base32(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (char c : text) {
        int digit = base32_digit(static_cast<unsigned char>(c));
        if (digit < 0) {
            wipe(out);  // the bytes so far may be part of a secret
            return std::nullopt;
        }
        bits = ((bits << 5) | std::uint32_t(digit)) & 0x1FFF;  // never more than 12 bits are pending
        bit_count += 5;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(std::uint8_t(bits >> bit_count));
        }
    }
    return out;
}

}  // namespace quorvane
