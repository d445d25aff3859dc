/*
 * Computes one-time codes from base32 secrets, for a single secret or for every cached
 * authenticator. The secret is trimmed and decoded, the time is divided into 30-second steps, and
 * the step number is signed with HMAC-SHA-1 and cut down to six digits. For a list, the sources
 * are first copied out of the vault, which needs the store lock, and the codes are then computed
 * from the copies alone.
 */
#include "store/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

#include "common/base32.hpp"
#include "common/unicode_trim.hpp"
#include "common/wipe.hpp"

namespace quorvane {
namespace {

std::optional<std::string> code_from_key(ByteView key, std::uint64_t counter) {
    std::array<std::uint8_t, 8> message{};
    // Writes the counter with its highest byte first, as the HMAC input requires: time 59 gives
    // counter 59 / 30 = 1, so seven zero bytes and then 1.
    for (int i = 7; i >= 0; --i, counter >>= 8) message[std::size_t(i)] = std::uint8_t(counter & 0xFF);

    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    if (HMAC(EVP_sha1(), key.data(), int(key.size()), message.data(), message.size(), digest.data(), &digest_size) ==
            nullptr ||
        digest_size != 20) {
        return std::nullopt;
    }
    // Dynamic truncation (RFC 4226 section 5.3).
    std::size_t offset = digest[19] & 0x0F;
    // The offset is at most 15, so the last byte read is at most 18, inside the 20 checked above.
    // The mask 0x7F clears the top bit and keeps the number below 2^31.
    std::uint32_t number = (std::uint32_t(digest[offset] & 0x7F) << 24) | (std::uint32_t(digest[offset + 1]) << 16) |
                           (std::uint32_t(digest[offset + 2]) << 8) | std::uint32_t(digest[offset + 3]);
    wipe(digest);
    char text[8];
    // Leading zeros count: 1000042 leaves 42 and becomes "000042". Six digits and the terminator
    // fit in the eight bytes.
    std::snprintf(text, sizeof text, "%06u", unsigned(number % 1'000'000));
    return std::string(text);
}

// The end of the step holding `time`; the last step of the clock's range ends at its largest value.
std::uint64_t step_end(std::uint64_t time) {
    // Integer division drops the remainder: 59 / 30 * 30 = 30, so the step ends at 60. The test
    // below comes before the addition, which could otherwise wrap round to a small number.
    std::uint64_t start = time / totp_step_seconds * totp_step_seconds;
    if (start > std::numeric_limits<std::uint64_t>::max() - totp_step_seconds) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return start + totp_step_seconds;
}

}  // namespace

std::optional<std::string> totp_code(std::string_view secret, std::uint64_t time) {
    auto key = decode_base32(trim_unicode_whitespace(secret));
    if (!key || key->empty()) return std::nullopt;
    // Declared after the key is known to exist; it wipes the decoded bytes once the code has been
    // built.
    WipeOnExit wipe_key(*key);
    return code_from_key(*key, time / totp_step_seconds);
}

std::optional<std::string> totp_now(std::string_view secret, const Clock& clock) {
    if (secret.empty()) return std::nullopt;
    // `floor` rounds down, so half a second before 1970 becomes -1 and is refused; a plain cast
    // would make it 0.
    auto since_epoch = std::chrono::floor<std::chrono::seconds>(clock().time_since_epoch()).count();
    if (since_epoch < 0) return std::nullopt;
    return totp_code(secret, std::uint64_t(since_epoch));
}

AuthenticatorCodeSource::AuthenticatorCodeSource(std::string profile_id, std::string profile_name,
                                                 Authenticator authenticator, std::string secret)
    : profile_id(std::move(profile_id)),
      profile_name(std::move(profile_name)),
      authenticator(std::move(authenticator)),
      secret(std::move(secret)) {}

AuthenticatorCodeSource::~AuthenticatorCodeSource() { wipe(secret); }

std::vector<AuthenticatorCodeSource> authenticator_code_sources(const VaultData& vault) {
    std::vector<AuthenticatorCodeSource> sources;
    for (const Profile& profile : vault.profiles) {
        auto contour = vault.contours.find(profile.id);
        // A profile without a cached contour gives no rows and is not an error.
        if (contour == vault.contours.end()) continue;
        for (const CachedAuthenticator& cached : contour->second->snapshot.authenticators) {
            sources.emplace_back(profile.id, profile.name, cached.authenticator, cached.secret);
        }
    }
    return sources;
}

std::expected<std::vector<AuthenticatorCode>, AuthenticatorCodesError> authenticator_codes_at(
    const std::vector<AuthenticatorCodeSource>& sources, std::uint64_t time) {
    // Taken once from the same `time` as the codes, so all rows share one end even if the clock
    // moves on meanwhile.
    std::uint64_t valid_until = step_end(time);
    std::vector<AuthenticatorCode> rows;
    rows.reserve(sources.size());
    for (const AuthenticatorCodeSource& source : sources) {
        auto code = totp_code(source.secret, time);
        if (!code) return std::unexpected(AuthenticatorCodesError{});
        const Authenticator& authenticator = source.authenticator;
        rows.push_back({source.profile_id, source.profile_name, authenticator.id, authenticator.url, authenticator.name,
                        std::move(*code), valid_until});
    }
    return rows;
}

std::expected<std::vector<AuthenticatorCode>, AuthenticatorCodesError> authenticator_codes_at(const VaultData& vault,
                                                                                              std::uint64_t time) {
    return authenticator_codes_at(authenticator_code_sources(vault), time);
}

}  // namespace quorvane
