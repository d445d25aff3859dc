#pragma once
// The page's files, carried in the program as brotli streams in a table sorted by key, and the
// serving rules by which the web view's requests for the page's origin are answered from it.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvane {

struct EmbeddedAsset {
    std::string_view key;      // "/index.html": a leading "/", "/" between folders
    std::size_t raw_size = 0;  // bytes once decompressed
    std::string_view brotli;   // the whole file as one brotli stream
};

// Entries sorted by key in byte order (the build step writes them so).
using AssetTable = std::span<const EmbeddedAsset>;

// Exact-key lookup.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view key);

// The decompressed bytes of one entry, or the decoder's complaint.
std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

// A request path turned into a key: a trailing "/" dropped, empty meaning "index.html", "." and ".."
// resolved (never above the root), percent escapes decoded, one leading "/".
std::string asset_key_for_path(std::string_view request_path);

struct ServedAsset {
    std::string key;
    std::string bytes;
    std::string content_type;
};

// Looks up the key, then the key with ".html", then the key followed by "/index.html", then
// "/index.html", so an unknown path is answered with the page's HTML document.
std::expected<ServedAsset, std::string> serve_asset(AssetTable table, std::string_view request_path);

// From the bytes' signature where one is known (PNG, WOFF, WOFF2), otherwise from the extension.
std::string asset_content_type(std::string_view key, std::string_view bytes);

}  // namespace quorvane
