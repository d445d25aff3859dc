#pragma once
// The release feed: one JSON document naming the newest release, its notes and date, and for each
// platform the package's HTTPS address and minisign signature.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// A release as the feed offers it; raw_json is the feed's text as it came.
struct UpdateRelease {
    std::string version, date, body, url, signature, raw_json;
};

// A plain semantic version: three decimal parts without leading zeros, each within 64 bits, and nothing
// else (no pre-release or build part).
struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const SemanticVersion&) const = default;
};
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// An "https:" address with a host: the only kind the updater fetches (the feed and the package).
bool is_https_address(std::string_view text);

// The feed is read up to this size; a longer body is no release.
inline constexpr std::size_t max_update_feed_bytes = 1024 * 1024;

// This machine's member of the feed's "platforms", e.g. "linux-x86_64".
std::string_view update_platform_key();

// The feed reply read: none for 204 and for a release not newer than the running version; else the
// release, or the error text to show.
std::expected<std::optional<UpdateRelease>, std::string> read_update_feed(std::uint16_t status, std::string_view body,
                                                                          std::string_view current_version,
                                                                          std::string_view platform_key);

}  // namespace quorvane
