#pragma once
// The one URL parser of the client: the WHATWG URL Standard's basic parser (special schemes, IDNA to
// ASCII, IPv4 number forms, IPv6 compression, the percent-encoding sets), with its serialisation.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

enum class UrlError {
    EmptyHost,
    InvalidDomain,
    InvalidDomainCharacter,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidPort,
    RelativeUrlWithoutBase,
};

// The parser's description of a failure, e.g. "relative URL without a base".
std::string url_error_text(UrlError error);

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised: "example.com", "127.0.0.1", "[::1]", "" …
    HostKind host_kind = HostKind::Empty;
    std::optional<std::uint16_t> port;  // absent when none is written or it equals the scheme's default
    bool has_opaque_path = false;
    std::string opaque_path;        // used when has_opaque_path
    std::vector<std::string> path;  // segments, used otherwise
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    std::string pathname() const;
    std::string href() const;
};

// Parses `input` against an optional base URL.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace quorvane
