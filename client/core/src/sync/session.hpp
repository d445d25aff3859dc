#pragma once
// One profile's connection to its node for one operation: the base URL, an HTTP client pinned to the
// profile's certificate fingerprint (or checking the system's trusted roots when unpinned), the bearer
// token under a lock of its own, and the saved credentials for one sign-in again.

#include "common/poisonable_mutex.hpp"
#include "net/http_client.hpp"
#include "sync/sync_error.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct SavedCredentials {
    std::string server_url;
    std::string username;
    std::string password;
};

// Every time limit of a session's road; tests shorten them, the texts that name them stay as they are.
struct SessionLimits {
    std::chrono::milliseconds request = std::chrono::seconds(30);         // the HTTP client's total per request
    std::chrono::milliseconds health_probe = std::chrono::seconds(5);     // after a snapshot that timed out
    std::chrono::milliseconds contour_refresh = std::chrono::seconds(5);  // the snapshot after a write
};

struct ApiSession {
    std::string base_url;
    HttpClient http_client;
    // Only this member changes after the session is made.
    std::unique_ptr<PoisonableMutex<std::string>> token;
    std::optional<std::string> fingerprint;
    std::optional<SavedCredentials> credentials;
    SessionLimits limits;
};

// Builds the HTTP client for the fingerprint; its failure is returned unchanged.
std::expected<ApiSession, SyncError> new_api_session(std::string server_url, std::string token,
                                                     std::optional<std::string> fingerprint,
                                                     std::optional<SavedCredentials> credentials,
                                                     SessionLimits limits = {});

// A copy of the token; the empty text when the token lock is broken.
std::string current_token(const ApiSession& session);
// Replaces the token; on a broken lock the new token is dropped and the old one stays.
void replace_token(const ApiSession& session, std::string token);

const std::optional<std::string>& session_pinned_fingerprint(const ApiSession& session);

// No redirects, `limit` per request; pinned to `fingerprint` when one is given ("tls handshake failed: …"
// as SyncError::Tls when that configuration cannot be made), else the system's trusted roots.
std::expected<HttpClient, SyncError> build_http_client(const std::optional<std::string>& fingerprint,
                                                       std::chrono::milliseconds limit = std::chrono::seconds(30));

// "истекло время ожидания ответа узла (30 с)" for a time-out, else "{failure}; причина: {innermost cause}".
SyncError network_error_text(const HttpFailure& failure);

}  // namespace quorvane
