#pragma once
// What the session road's tests share: sessions on a test node, and short limits where a test waits for
// one to run out (the texts that name the limits stay as they are).

#include "support/run_awaitable.hpp"
#include "support/test_node.hpp"
#include "sync/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace quorvane::test {

using namespace std::chrono_literals;

inline const char* const login_path = "/api/auth/login";
inline const char* const snapshot_path = "/api/sync/snapshot";
inline const char* const health_path = "/api/health";

inline SessionLimits short_limits() {
    return SessionLimits{.request = 400ms, .health_probe = 400ms, .contour_refresh = 400ms};
}

struct SessionOptions {
    std::string token = "t0";
    bool pinned = true;
    bool saved_password = true;
    SessionLimits limits = {};
};

// A session on the node: pinned to the node's certificate, with the credentials "u" / "p".
inline ApiSession node_session(const TestNode& node, const TestCertificate& certificate, SessionOptions options = {}) {
    std::optional<SavedCredentials> credentials;
    if (options.saved_password) credentials = SavedCredentials{node.url(), "u", "p"};
    std::optional<std::string> fingerprint;
    if (options.pinned) fingerprint = certificate.fingerprint();
    auto session = new_api_session(node.url(), options.token, fingerprint, credentials, options.limits);
    EXPECT_TRUE(session.has_value());
    return std::move(*session);
}

// Breaks the session's token lock the way a failing holder would.
inline void poison_token_lock(const ApiSession& session) {
    try {
        auto guard = session.token->lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

}  // namespace quorvane::test
