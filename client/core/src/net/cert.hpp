#pragma once
// Certificates as facts: fingerprints, the fields read from a certificate, and reading the certificate
// that a resource's TLS endpoint presents (expired, self-signed or wrongly named ones alike).

#include "common/bytes.hpp"
#include "net/tls.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct CertificateFields {
    std::string common_name;             // the subject's first CN when a text type with valid UTF-8, else ""
    std::vector<std::string> dns_names;  // DNS names of every alternative-name extension, in order
    std::string not_before;              // RFC 3339 in UTC: "2025-01-01T00:00:00+00:00"
    std::string not_after;
    bool operator==(const CertificateFields&) const = default;
};

// Lower-case hexadecimal, two digits per byte, no separators.
std::string hex_lower(ByteView bytes);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of the DER as 64 lower-case hexadecimal digits.
std::string certificate_fingerprint(ByteView der);

std::expected<CertificateFields, TlsError> parse_certificate_fields(ByteView der);

// Seconds since the Unix epoch as "YYYY-MM-DDTHH:MM:SS+00:00"; outside years 0000 to 9999:
// "cannot parse certificate: invalid certificate time".
std::expected<std::string, TlsError> certificate_time_text(std::int64_t seconds);

// The fields of the certificate presented at `address` (its written port, else 443).
boost::asio::awaitable<std::expected<CertificateFields, TlsError>> read_resource_certificate(std::string address,
                                                                                             TlsLimits limits = {});

}  // namespace quorvane
