// The bridge under a flood of connections from another local process that holds them idle or trickles
// request heads that never end, under the usual soft limit of 1,024 open files: a request with the token is
// still answered, and the vault still saves and unlocks.

#include <dirent.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <limits>

#include "connection_flood.hpp"
#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"
#include "support/wait_until.hpp"

namespace quorvane::test {
namespace {

constexpr rlim_t usual_soft_limit = 1024;
constexpr FloodSize flood_size{.idle = 550, .trickling = 550};
const std::size_t bridge_connection_bound = ConnectionLimits{}.max_connections;
constexpr std::size_t own_descriptors = 64;  // the test's and the sanitizers' own, the vault file, the listener

// The process's soft limit on open files, lowered for one test and restored after it.
class SoftOpenFileLimit {
public:
    explicit SoftOpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~SoftOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    SoftOpenFileLimit(const SoftOpenFileLimit&) = delete;
    SoftOpenFileLimit& operator=(const SoftOpenFileLimit&) = delete;

private:
    rlimit saved_{};
};

rlim_t hard_open_file_limit() {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_max;
}

// The descriptors this process holds open; the most there can be when not one is left to look.
std::size_t open_descriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return std::numeric_limits<std::size_t>::max();
    std::size_t count = 0;
    while (::readdir(folder) != nullptr) ++count;
    ::closedir(folder);
    return count - 3;  // ".", ".." and the folder's own
}

TEST(ConnectionFloodTest, AFloodOfIdleAndTricklingConnectionsLeavesTheTokenRequestAnsweredAndTheVaultWorking) {
    if (hard_open_file_limit() < 2 * usual_soft_limit) GTEST_SKIP() << "the flood needs a hard limit above 2,048";
    SoftOpenFileLimit limit(usual_soft_limit);
    BridgeHarness bridge;
    bridge.seed({});
    BridgeClient client;  // its socket taken before the flood, connected behind it

    ConnectionFlood flood(bridge.port(), flood_size);
    ASSERT_EQ(flood.held(), flood_size.idle + flood_size.trickling);
    const auto start = std::chrono::steady_clock::now();
    client.connect(bridge.port());
    auto reply = client.exchange(request_text("GET", "/api/v1/status", {{"Authorization", bridge.bearer()}}));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"locked":false,"version":"0.6"})");
    // The bridge keeps its bound: the connections beyond it were closed, oldest idle first.
    EXPECT_TRUE(wait_until([] { return open_descriptors() <= bridge_connection_bound + own_descriptors; }));
    std::cout << "held " << flood.held() << " connections; the token request waited " << waited.count()
              << " ms; this process holds " << open_descriptors() << " descriptors\n";
    RecordProperty("token_request_ms", static_cast<int>(waited.count()));

    auto guard = bridge.store()->lock();
    ASSERT_TRUE(guard);
    auto saved = save_vault_file(**guard);
    EXPECT_TRUE(saved) << saved.error().text();
    lock_vault_store(**guard);
    auto unlocked = open_or_create_vault(**guard, harness_passphrase);
    EXPECT_TRUE(unlocked) << unlocked.error().text();
}

}  // namespace
}  // namespace quorvane::test
