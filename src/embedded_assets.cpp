/*
 * Turns a request path into the bytes and content type of an embedded file. serve_asset drives the
 * steps: the path is normalised to a key, a few candidate keys are searched in the table, and the
 * first hit is decompressed and typed. The table must be sorted by key, because the lookup is a
 * binary search.
 */
#include "embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <vector>

namespace quorvane {

namespace {

// The value 0 to 15, or -1 for a character that is no hex digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present, so "%41" becomes "A" while "%4" and "%zz" are copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

const EmbeddedAsset* find_asset(AssetTable table, std::string_view key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const EmbeddedAsset& asset, std::string_view k) { return asset.key < k; });
    // lower_bound gives the first key not less than the wanted one, which may be a different key.
    if (it == table.end() || it->key != key) return nullptr;
    return &*it;
}

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.raw_size, '\0');
    // In: the room in the buffer. Out: the bytes written, which must equal raw_size exactly.
    std::size_t decoded_size = out.size();
    auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                          &decoded_size, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.raw_size)
        return std::unexpected("cannot decompress " + std::string(asset.key));
    return out;
}

std::string asset_key_for_path(std::string_view request_path) {
    // Decoding comes before splitting, so "%2e%2e" is resolved as ".." and "%2F" separates
    // folders.
    std::string path = percent_decoded(request_path);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return "/index.html";
    // The parts are views into path, which must stay unchanged until the key is built.
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root ".." is dropped: "/a/../../b" gives "/b".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    // Paths such as "/." or "/.." end up here with nothing left.
    if (parts.empty()) return "/index.html";
    std::string key;
    for (auto part : parts) {
        key += '/';
        key += part;
    }
    return key;
}

std::expected<ServedAsset, std::string> serve_asset(AssetTable table, std::string_view request_path) {
    std::string key = asset_key_for_path(request_path);
    // For "/help": "/help", "/help.html", "/help/index.html", "/index.html".
    const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        const EmbeddedAsset* asset = find_asset(table, candidate);
        if (asset == nullptr) continue;
        auto bytes = decompress_asset(*asset);
        // A damaged entry ends the request; later candidates are not tried.
        if (!bytes) return std::unexpected(bytes.error());
        // The type follows the candidate found, so "/help" served from "/help.html" is text/html.
        std::string type = asset_content_type(candidate, *bytes);
        return ServedAsset{candidate, std::move(*bytes), std::move(type)};
    }
    return std::unexpected("asset not found: " + key);
}

std::string asset_content_type(std::string_view key, std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.starts_with("wOFF") || bytes.starts_with("wOF2")) return "application/font-woff";
    struct Extension {
        std::string_view tail;
        std::string_view type;
    };
    static constexpr Extension extensions[] = {
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".txt", "text/plain"},
        {".png", "image/png"},
        {".woff", "application/font-woff"},
        {".woff2", "application/font-woff"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".ico", "image/vnd.microsoft.icon"},
        {".wasm", "application/wasm"},
    };
    // The match is case-sensitive: ".PNG" without a PNG signature falls through to the default.
    for (const auto& extension : extensions)
        if (ends_with(key, extension.tail)) return std::string(extension.type);
    return "application/octet-stream";
}

}  // namespace quorvane
