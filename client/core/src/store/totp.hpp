#pragma once
// Time-based one-time codes (RFC 6238: HMAC-SHA-1, 30-second steps from the Unix epoch, six digits) from
// base32 secrets, computed here without asking the node. The same functions serve the page's code list,
// the bridge and the commands.
//
//   totp_code("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 59)   // "287082"
//   totp_code("JBSW Y3DP", 59)                           // nullopt: a blank inside
//   authenticator_codes_at(vault, now)                   // a row per cached authenticator of every profile

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/server_records.hpp"
#include "common/clock.hpp"
#include "json/record_mapping.hpp"
#include "store/store_texts.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane {

inline constexpr std::uint64_t totp_step_seconds = 30;

// The code of `secret` at `time` (whole seconds since the epoch), or nothing when the secret is not
// usable: after trimming Unicode white space at both ends, every character must be base32 and give at
// least one key byte.
std::optional<std::string> totp_code(std::string_view secret, std::uint64_t time);
// The code at the wall clock's current second; nothing for an empty secret (the clock is then not read)
// or a clock set before 1970.
std::optional<std::string> totp_now(std::string_view secret, const Clock& clock = system_now);

// One current code of a cached authenticator; written only, never with the secret.
struct AuthenticatorCode {
    std::string profile_id;
    std::string profile_name;
    std::int64_t id = 0;
    std::string url;
    std::string name;
    std::string code;
    std::uint64_t valid_until = 0;  // the end of the code's step, seconds since the epoch
    bool operator==(const AuthenticatorCode&) const = default;
};

struct AuthenticatorCodesError {
    static constexpr std::string_view message = store_texts::bad_cached_authenticator;
    std::string_view text() const { return message; }
};

// What the codes of one cached authenticator are made from, copied out of the vault so that they can be
// computed after the store lock is released. The copy of the secret is wiped when the source goes.
struct AuthenticatorCodeSource {
    std::string profile_id;
    std::string profile_name;
    Authenticator authenticator;
    std::string secret;

    AuthenticatorCodeSource(std::string profile_id, std::string profile_name, Authenticator authenticator,
                            std::string secret);
    AuthenticatorCodeSource(AuthenticatorCodeSource&&) noexcept = default;
    AuthenticatorCodeSource& operator=(AuthenticatorCodeSource&&) noexcept = default;
    ~AuthenticatorCodeSource();
};

// Every cached authenticator with its profile, profile by profile in list order. The caller holds the
// store lock and has checked it is unlocked.
std::vector<AuthenticatorCodeSource> authenticator_code_sources(const VaultData& vault);

// The codes of these authenticators, all at `time`, in their order. One unusable secret anywhere fails the
// whole list.
std::expected<std::vector<AuthenticatorCode>, AuthenticatorCodesError> authenticator_codes_at(
    const std::vector<AuthenticatorCodeSource>& sources, std::uint64_t time);

// Both at once, under the caller's lock.
std::expected<std::vector<AuthenticatorCode>, AuthenticatorCodesError> authenticator_codes_at(const VaultData& vault,
                                                                                              std::uint64_t time);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<AuthenticatorCode> {
    static constexpr std::string_view name = "AuthenticatorCode";
    static constexpr auto members = std::tuple{
        field<&AuthenticatorCode::profile_id>("profile_id"),
        field<&AuthenticatorCode::profile_name>("profile_name"),
        field<&AuthenticatorCode::id>("id"),
        field<&AuthenticatorCode::url>("url"),
        field<&AuthenticatorCode::name>("name"),
        field<&AuthenticatorCode::code>("code"),
        field<&AuthenticatorCode::valid_until>("valid_until"),
    };
};

}  // namespace quorvane::json
