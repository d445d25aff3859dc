#pragma once
// The self-updater's two operations: asking the release feed for a newer release, and installing one.
//
// Installing downloads the package over verified HTTPS to a temporary file beside the program, checks
// its minisign signature while it streams in, unpacks the new program to a second temporary file
// (0755, flushed), renames that over the program and flushes the folder. Every failure leaves the
// program as it was and removes both temporary files. Restarting is the shell's part.
//
//   UpdaterSettings settings = built_in_updater_settings(program, running_version);  // "x.y.z"
//   auto offered = check_for_update(settings, std::chrono::seconds(30));   // none, or the release
//   auto done = install_update(settings, **offered, std::chrono::minutes(2), on_event);

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "net/tls.hpp"
#include "updater/update_texts.hpp"

namespace quorvane {

struct UpdateRelease;  // updater/update_feed.hpp

struct UpdaterSettings {
    // False in a build without the updater: a check answers none without any traffic.
    bool enabled = true;
    std::string feed_url;    // an HTTPS address
    std::string public_key;  // the base64 text of a minisign public-key file
    std::string current_version;
    std::filesystem::path program;  // the running program's file, as found at start
    // The trusted roots of the feed's and the package's servers; none: the system's.
    std::shared_ptr<const RootStore> roots;
    std::uint64_t max_package_bytes = 256ull * 1024 * 1024;
};

inline constexpr std::string_view updater_disabled_text = update_texts::updater_disabled;
inline constexpr std::string_view feed_not_https_text = update_texts::feed_not_https;
inline constexpr std::string_view package_too_large_text = update_texts::package_too_large_download;
inline constexpr std::string_view package_status_text = update_texts::package_status;

// Redirects followed for the feed and the package, to HTTPS addresses only.
inline constexpr int update_redirect_limit = 5;

// The running program's file (/proc/self/exe resolved), or nothing when the system cannot tell.
std::optional<std::filesystem::path> running_program_path();

// The build's settings: the feed address and the public key embedded when the program was built
// (empty when it was built without the updater, which is then disabled).
UpdaterSettings built_in_updater_settings(std::filesystem::path program, std::string current_version);

// The newest release when the feed offers one newer than the running version, else none.
std::expected<std::shared_ptr<const UpdateRelease>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                                  std::chrono::milliseconds limit);

// The offer as the page receives it: {rid, currentVersion, version, date, body, rawJson}.
json::JsonValue update_offer_json(const UpdateRelease& release, std::uint32_t rid, std::string_view current_version);

// Progress as the page's channel receives it, in order: {"event": "Started", "data": {"contentLength"}},
// {"event": "Progress", "data": {"chunkLength"}} per piece, then {"event": "Finished"} once the new program
// is in place.
using UpdateEventSink = std::function<void(json::JsonValue event)>;

// Downloads, verifies and puts the release's program in place of settings.program; `limit` bounds the
// download.
std::expected<void, std::string> install_update(const UpdaterSettings& settings, const UpdateRelease& release,
                                                std::chrono::milliseconds limit, const UpdateEventSink& on_event);

}  // namespace quorvane
