#pragma once
// The connection's error texts as the page receives them, word for word; "{…}" marks a variable part.

#include <array>
#include <string_view>

namespace quorvane::net_texts {

inline constexpr std::string_view invalid_server_url = "invalid server url: {detail}";
inline constexpr std::string_view cannot_connect = "cannot connect: {detail}";
inline constexpr std::string_view handshake_failed = "tls handshake failed: {detail}";
inline constexpr std::string_view no_certificate = "server certificate not received";
inline constexpr std::string_view cannot_parse_certificate = "cannot parse certificate: {detail}";
inline constexpr std::string_view fingerprint_mismatch = "server fingerprint does not match the saved one";

inline constexpr std::array all = {invalid_server_url, cannot_connect,           handshake_failed,
                                   no_certificate,     cannot_parse_certificate, fingerprint_mismatch};

}  // namespace quorvane::net_texts
