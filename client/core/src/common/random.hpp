#pragma once
// Bytes from the cryptographically secure generator (OpenSSL's, seeded by the operating system), and
// the identifiers the client makes from them.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "common/bytes.hpp"

namespace quorvane {

struct RandomError {
    std::string detail;  // the generator's own error text
    std::string text() const { return "random generator failure: " + detail; }
};

std::expected<void, RandomError> fill_random(std::span<std::uint8_t> out);
std::expected<Bytes, RandomError> random_bytes(std::size_t count);

// A new profile identifier: 12 random bytes as URL-safe base64 without padding, 16 characters.
std::expected<std::string, RandomError> new_profile_id();

}  // namespace quorvane
