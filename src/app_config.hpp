#pragma once
// The fixed configuration the application is started with: its identity, the one window "main",
// the shell operations the page may call, and the embedded page. Nothing of it is read at run time.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "embedded_assets.hpp"
#include "product_version.hpp"
#include "updater/update_feed.hpp"

namespace quorvane {

inline constexpr std::string_view product_name = "Quorvane";
// Reverse-domain identifier; the middle label is the product name. It names the single-instance
// bus name and the data folder, so changing it moves "vault.bin" and "bridge_token".
inline constexpr std::string_view app_identifier = "app.quorvane.desktop";

// "x.y.z" with decimal parts without leading zeros (the version rule of the release feed), or "invalid
// version " and the text.
std::expected<SemanticVersion, std::string> read_semantic_version(std::string_view text);

struct WindowConfig {
    std::string label = "main";
    std::string content = "index.html";
    std::string title = std::string(product_name);
    int width = 1200;
    int height = 800;
    int min_width = 900;
    int min_height = 600;
};

struct AppContext {
    std::string product_name;
    SemanticVersion version;
    std::string version_text;
    std::string identifier;
    WindowConfig window;
    AssetTable assets;
};

// Builds the context; fails only when a fixed value does not parse.
std::expected<AppContext, std::string> generated_context(AssetTable assets);

// Runs generated_context on a thread of its own with an 8 MiB stack and waits for it. A thread that
// cannot be started is fatal ("unable to create thread with 8MiB stack"); a failed build writes its
// line and ends the process with code 101.
AppContext create_context_on_large_stack(AssetTable assets);

}  // namespace quorvane
