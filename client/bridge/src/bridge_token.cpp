/*
 * Loads or creates the secret that bridge requests must present, checks it against a request's
 * Authorization field, and keeps a mutex-guarded copy while the bridge serves. The server loads it
 * once at start and checks it on every request except OPTIONS; the copy is set after the listener
 * binds and cleared when the bridge task ends.
 */
#include "bridge_token.hpp"

#include <openssl/crypto.h>

#include <array>

#include "common/base64.hpp"
#include "common/error_line.hpp"
#include "common/private_file.hpp"
#include "common/unicode_trim.hpp"
#include "common/utf8.hpp"
#include "common/wipe.hpp"

namespace quorvane {
namespace {

std::expected<void, std::error_code> write_token_file(const std::filesystem::path& path, std::string_view token) {
    // A bare file name has no parent, so there is no folder to create.
    if (path.has_parent_path()) {
        if (auto created = create_private_directories(path.parent_path()); !created) return created;
    }
    return write_private_file(path, as_bytes(token));
}

}  // namespace

std::expected<std::string, RandomError> load_or_create_bridge_token(const std::filesystem::path& path) {
    if (auto bytes = read_whole_file(path)) {
        std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        std::string_view trimmed = trim_unicode_whitespace(text);
        // An unreadable, blank or non-UTF-8 file falls through to a new token, which replaces the
        // file's content.
        if (!trimmed.empty() && !find_invalid_utf8(text)) return std::string(trimmed);
    }
    std::array<std::uint8_t, 32> bytes{};
    if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
    std::string token = encode_base64url(bytes);
    wipe(bytes);

    auto written = write_token_file(path, token);
    if (!written) report_error_line("cannot persist bridge token: " + written.error().message());
    return token;
}

bool bridge_token_accepted(const std::optional<std::string>& authorization, std::string_view token) {
    if (!authorization) return false;
    std::string_view value = *authorization;
    for (unsigned char c : value) {
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    constexpr std::string_view scheme = "Bearer ";
    if (!value.starts_with(scheme)) return false;
    // Equal length also keeps the comparison below inside both buffers: a 43-character token needs
    // a value of 7 + 43 = 50.
    if (value.size() != scheme.size() + token.size()) return false;
    // Every byte is compared whatever the first difference; the length alone is not secret.
    return CRYPTO_memcmp(value.data() + scheme.size(), token.data(), token.size()) == 0;
}

void ServedBridgeToken::serving(std::string token) {
    std::lock_guard lock(mutex_);
    // Wiped first, since assignment need not clear the old characters from memory.
    if (token_) wipe(*token_);
    token_ = std::move(token);
}

// Also runs when the bridge failed before serving, so an absent token must be accepted.
void ServedBridgeToken::stopped() {
    std::lock_guard lock(mutex_);
    if (token_) wipe(*token_);
    token_.reset();
}

bool ServedBridgeToken::serves(std::string_view token) const {
    std::lock_guard lock(mutex_);
    return token_ && token_->size() == token.size() && CRYPTO_memcmp(token_->data(), token.data(), token.size()) == 0;
}

}  // namespace quorvane
