#pragma once
// The one origin the page is served from, and the test of whether an address belongs to it.

#include <string_view>

namespace quorvane {

// Our own scheme, registered secure (WebCrypto, the clipboard) and CORS-enabled.
inline constexpr std::string_view app_scheme = "quorvane";
inline constexpr std::string_view app_origin = "quorvane://localhost";
inline constexpr std::string_view app_start_uri = "quorvane://localhost/";

// True when the address lies on the application's origin (exact scheme, host and no port).
bool is_app_origin_uri(std::string_view uri);

// True for what a page may navigate to: its own origin, and "about:blank" / "about:srcdoc", which
// inherit the origin of the page that opens them.
bool is_allowed_navigation(std::string_view uri);

}  // namespace quorvane
