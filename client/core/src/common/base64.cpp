/*
 * Converts between bytes and Base64 text with one encoder and one decoder shared by both
 * alphabets. The public functions choose the alphabet and deal with padding; the decoder itself
 * sees only text without it.
 */
#include "common/base64.hpp"

#include <array>

namespace quorvane {
namespace {

constexpr std::string_view standard_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(ByteView bytes, std::string_view alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups: 4 bytes reserve 8 characters, enough with or without padding.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    // One or two bytes remain, placed at the top of the 24-bit group with zeros below. The single
    // byte 0x4D gives digits 19 and 16, "TQ", and "==" when padded.
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
    if (pad) out.append(3 - rest, '=');
    return out;
}

std::optional<Bytes> decode(std::string_view text, std::string_view alphabet) {
    std::array<int, 256> value{};
    // Characters outside the alphabet keep -1, which the loop refuses; zero would not do, as it is
    // the value of "A".
    value.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) value[static_cast<unsigned char>(alphabet[i])] = int(i);

    // A lone last character carries 6 bits, too few for a byte. Without this check "A" would
    // decode to nothing, just like the empty text.
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (char c : text) {
        int v = value[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // Old bits may shift out at the top: at most 12 are pending, and the cast below keeps the
        // lowest 8 after the shift.
        bits = (bits << 6) | std::uint32_t(v);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(std::uint8_t(bits >> bit_count));
        }
    }
    // Leftover bits of a final partial group must be zero, so every byte string has one text.
    if ((bits & ((1u << bit_count) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string encode_base64(ByteView bytes) { return encode(bytes, standard_alphabet, true); }

std::string encode_base64url(ByteView bytes) { return encode(bytes, url_alphabet, false); }

std::optional<Bytes> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // At most two "=" are removed; a third stays in the text and is refused by the decoder, as in
    // "A===".
    return decode(text.substr(0, text.size() - padding), standard_alphabet);
}

std::optional<Bytes> decode_base64url(std::string_view text) { return decode(text, url_alphabet); }

}  // namespace quorvane
