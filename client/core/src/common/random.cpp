/*
 * Fills memory from OpenSSL's generator, with the other functions built on that one. A failure
 * travels up as an error, so random_bytes never returns a partly filled buffer.
 */
#include "common/random.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "common/base64.hpp"
#include "common/openssl_error.hpp"

namespace quorvane {

std::expected<void, RandomError> fill_random(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        // RAND_bytes takes its length as an int, so a longer span is filled in several calls.
        std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), int(chunk)) != 1) return std::unexpected(RandomError{take_openssl_error_text()});
        out = out.subspan(chunk);
    }
    return {};
}

std::expected<Bytes, RandomError> random_bytes(std::size_t count) {
    Bytes bytes(count);
    if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
    return bytes;
}

std::expected<std::string, RandomError> new_profile_id() {
    auto bytes = random_bytes(12);
    if (!bytes) return std::unexpected(bytes.error());
    return encode_base64url(*bytes);
}

}  // namespace quorvane
