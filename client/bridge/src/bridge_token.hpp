#pragma once
// The bridge token: the file that pairs the browser extension with this client, and the check of the
// Authorization field of every request.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/random.hpp"

namespace quorvane {

inline constexpr std::string_view bridge_token_file = "bridge_token";

// The trimmed text of the token file when it holds any; else 32 fresh random bytes as URL-safe base64,
// written to the file (created 0600, its missing folders 0700). A failed write goes to standard error as
// "cannot persist bridge token: …" and the new token is used all the same. Only a broken random generator
// fails.
std::expected<std::string, RandomError> load_or_create_bridge_token(const std::filesystem::path& path);

// Whether an Authorization value is exactly "Bearer " and the token: visible ASCII and tabs only, the right
// length, then every byte compared without stopping early.
bool bridge_token_accepted(const std::optional<std::string>& authorization, std::string_view token);

// The token the running bridge serves with, from the moment it listens until it stops; shared by the bridge
// task and the shell, which tells the page the token only while the bridge really serves it.
class ServedBridgeToken {
public:
    void serving(std::string token);
    void stopped();
    // True while the bridge listens with exactly this token (compared without stopping early).
    bool serves(std::string_view token) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> token_;
};

}  // namespace quorvane
