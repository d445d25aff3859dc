#pragma once
// The vault the resource-writing routes work on: a remote profile on the HTTPS test node, a local profile
// and a remote one without a session, the first two with the same cached contour; the vault file's bytes
// and the payload in memory to compare before and after, and a way to make every vault save fail.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "records/snapshot.hpp"
#include "support/bridge_harness.hpp"
#include "support/test_node.hpp"

namespace quorvane::test {

inline std::string error_body(std::string_view text) { return R"({"error":")" + std::string(text) + R"("})"; }

inline const std::string snapshot_path = "/api/sync/snapshot";

class ResourceWriteTest : public ::testing::Test {
protected:
    ResourceWriteTest() { start({}); }

    // A bridge whose routes wait on the node as `limits` allow; the vault is seeded again.
    void start(BridgeLimits limits) {
        BridgeEndpoint endpoint;
        endpoint.route_limits = limits;
        bridge.reset();
        bridge =
            std::make_unique<BridgeHarness>(std::function<void(const std::filesystem::path&)>{}, std::move(endpoint));
    }

    void seed(const Snapshot& cached) {
        VaultData vault;
        vault.sharing_cache_migrated = true;
        vault.profiles = {
            Profile{"node", "Node", node.url(), "ada", certificate.fingerprint(), "t1", "pw", ProfileKind::remote},
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local},
            Profile{"bare", "Bare", node.url(), "bob", std::nullopt, std::nullopt, std::nullopt, ProfileKind::remote},
        };
        vault.contours["node"] = Contour{3, cached, certificate.fingerprint(), "f", "c"};
        vault.contours["local"] = Contour{3, cached, std::nullopt, "f", "c"};
        bridge->seed(vault);
    }

    std::string vault_bytes() const {
        std::ifstream in(bridge->data_dir() / "vault.bin", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    VaultData payload() const {
        auto guard = bridge->store()->lock();
        return (**guard).data;
    }
    Contour contour(const std::string& profile) const { return payload().contours.at(profile); }

    // While a folder stands where a save writes its temporary file, every save fails.
    void break_saves() const { std::filesystem::create_directory(bridge->data_dir() / "vault.tmp"); }

    RawReply post(std::string_view path, const json::JsonValue& body) { return bridge->post(path, body.dump()); }

    // A body of "[" filling the route's 2 MiB is refused as JSON, one byte more unread, and the bridge still
    // answers; the node hears nothing.
    void expect_default_body_limit(std::string_view path) {
        constexpr std::size_t limit = 2 * 1024 * 1024;
        auto filled = bridge->post(path, std::string(limit, '['));
        EXPECT_TRUE(filled.status == 400u || filled.status == 422u) << filled.status;
        EXPECT_EQ(bridge->post(path, std::string(limit + 1, ' ')).status, 413u);
        EXPECT_EQ(bridge->get("/api/v1/status").status, 200u);
        EXPECT_EQ(node.requests().size(), 0u);
    }

    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    std::unique_ptr<BridgeHarness> bridge;
};

}  // namespace quorvane::test
