#pragma once
// An unlocked vault beside an HTTPS node on 127.0.0.1 whose certificate chains to a test CA and names
// 127.0.0.1, with a sign-in route and short time limits.

#include <chrono>
#include <string>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "support/certificate_factory.hpp"
#include "support/store_fixture.hpp"
#include "support/test_node.hpp"
#include "sync/session.hpp"

namespace quorvane::test {

using namespace std::chrono_literals;
using test::NodeReply;
using test::NodeRequest;

inline constexpr const char* login_path = "/api/auth/login";
inline constexpr const char* snapshot_path = "/api/sync/snapshot";

// A snapshot of the node at `revision`, with one user and one resource.
inline std::string snapshot_text(std::int64_t revision) {
    Snapshot snapshot;
    snapshot.revision = revision;
    snapshot.users.push_back(User{1, "ann", Role::admin, "c", "u"});
    snapshot.resources.push_back(
        Resource{.id = 5, .environment_id = 1, .name = "db", .created_at = "c", .updated_at = "u"});
    return json::write_text(snapshot);
}

class NodeFixture : public StoreFixture {
protected:
    NodeFixture() {
        node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1","user":{"username":"ann"}})"));
        node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(5)));
    }

    test::TestCertificate issue_for_loopback(std::string common_name = "node.test") {
        return ca.issue({.common_name = std::move(common_name),
                         .alt_names = {{"IP:127.0.0.1"}},
                         .not_before = test::at(2024, 1, 1),
                         .not_after = test::at(2090, 1, 1)});
    }

    // A remote profile stored directly, pinned to the node's certificate.
    void store_remote(const std::string& id, std::optional<std::string> token = "t0",
                      std::optional<std::string> password = "pw") {
        auto guard = store();
        Profile profile{id,
                        "node",
                        node.url(),
                        "ann",
                        leaf.fingerprint(),
                        std::move(token),
                        std::move(password),
                        ProfileKind::remote};
        if (!upsert_profile(*guard, std::move(profile))) ADD_FAILURE() << "cannot store the profile";
    }

    Profile stored(const std::string& id) {
        auto guard = store();
        const Profile* profile = find_profile(*guard, id);
        if (profile == nullptr) throw std::runtime_error("no profile " + id);
        return *profile;
    }

    // Limits that no exchange with the node reaches; a test about a limit shortens the one it is about.
    SessionLimits limits{.request = 60s, .health_probe = 60s, .contour_refresh = 60s};
    test::TestCa ca;
    test::TestCertificate leaf = issue_for_loopback();
    test::TestNode node{leaf};
};

}  // namespace quorvane::test
