// The page's commands against an HTTPS node, then a lock: no copy of a secret that came from the node (in a
// snapshot, or fetched for the page) or that the page sent to it stays anywhere in the process. The node
// runs in a child process, so that only the client's copies are counted; each command comes as the page's
// message text, read as the page host reads it, and its answer is settled as the page host settles it. A
// count that differs names where each copy lies.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/sharing_records.hpp"
#include "command_table.hpp"
#include "common/wipe.hpp"
#include "json/record_wipe.hpp"
#include "shell/page_host.hpp"
#include "support/node_fixture.hpp"
#include "support/secret_scan.hpp"

namespace quorvane {
namespace {

using namespace test;
using json::JsonValue;

// A secret as long as a generated password, and one short enough to stand inside its string.
constexpr std::size_t long_secret = 48;
constexpr std::size_t short_secret = 12;

// The test node in a child process, forked before this process has a thread of its own (the child then
// runs as a program of its own would). The child serves until this process closes its end of a pipe or
// ends; its port comes back through another pipe.
class ChildNode {
public:
    using Routes = std::function<void(TestNode&)>;

    ChildNode(const TestCertificate& certificate, const Routes& routes) {
        int port_pipe[2];
        int stop_pipe[2];
        if (::pipe(port_pipe) != 0 || ::pipe(stop_pipe) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(port_pipe[0]);
            ::close(stop_pipe[1]);
            TestNode node(certificate);
            routes(node);
            const std::uint16_t port = node.port();
            if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(2);
            char byte = 0;
            while (::read(stop_pipe[0], &byte, 1) > 0) {
            }
            node.stop();
            ::_exit(0);
        }
        ::close(port_pipe[1]);
        ::close(stop_pipe[0]);
        stop_ = stop_pipe[1];
        if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        ::close(port_pipe[0]);
    }
    ~ChildNode() {
        if (stop_ >= 0) ::close(stop_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    ChildNode(const ChildNode&) = delete;
    ChildNode& operator=(const ChildNode&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t child_ = -1;
    int stop_ = -1;
    std::uint16_t port_ = 0;
};

// Runs jobs at once on the calling thread, so that a command has settled when dispatch returns.
class InlinePool final : public WorkerPool {
public:
    void post(std::move_only_function<void()> job) override { job(); }
};

// The secrets of each road, a long and a short one.
struct RoadSecrets {
    const char* road;
    SplitSecret long_one{long_secret};
    SplitSecret short_one{short_secret};
};

// A snapshot whose entry holds the snapshot road's secrets (its password and its note).
std::string snapshot_holding(const RoadSecrets& secrets) {
    Snapshot snapshot;
    snapshot.revision = 5;
    snapshot.users.push_back(User{1, "ann", Role::admin, "c", "u"});
    snapshot.resources.push_back(
        Resource{.id = 5, .environment_id = 1, .name = "db", .created_at = "c", .updated_at = "u"});
    Entry entry;
    entry.id = 3;
    entry.resource_id = 5;
    entry.name = "mail";
    entry.password = secrets.long_one.text();
    entry.note = secrets.short_one.text();
    entry.created_at = "c";
    entry.updated_at = "u";
    snapshot.entries.push_back(std::move(entry));
    return json::write_text(snapshot);
}

class NodeSecretsAfterLockTest : public StoreFixture {
protected:
    NodeSecretsAfterLockTest() {
        auto guard = store();
        Profile profile{"r1", "node", node.url(), "ann", leaf.fingerprint(), "t0", "pw", ProfileKind::remote};
        if (!upsert_profile(*guard, std::move(profile))) ADD_FAILURE() << "cannot store the profile";
    }

    // The page's message, read by the page host's reader and dispatched; the answer's settlement text as the
    // page host makes it. The message text is built with a stand-in for the secret (as many '#'), written over
    // in place.
    std::string call(std::string message, const SplitSecret* secret = nullptr) {
        if (secret != nullptr) {
            auto at = message.find(std::string(secret->size(), '#'));
            EXPECT_NE(at, std::string::npos);
            if (at != std::string::npos) secret->write_to(message.data() + at);
        }
        auto page_call = shell::parse_page_message(message);
        wipe(message);
        if (!page_call) return page_call.error();
        CommandDispatcher dispatcher(command_table(), pool);
        dispatcher.manage(CommandContext{state});
        std::string settled;
        Invocation invocation{std::move(page_call->name), std::move(page_call->payload), nullptr,
                              [&settled](CommandResult result) {
                                  settled = settlement_json(result);
                                  if (result) json::wipe_value_texts(*result);
                              }};
        if (!dispatcher.invoke_handler(invocation)) return "not found";
        return settled;
    }

    static std::size_t copies_in(const std::string& text, const SplitSecret& secret) {
        return secret.count_in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    RoadSecrets snapshot_road{"a snapshot"};
    RoadSecrets fetched_road{"a fetched entry secret"};
    RoadSecrets written_road{"a site's new password"};
    TestCa ca;
    TestCertificate leaf = ca.issue({.common_name = "node.test",
                                     .alt_names = {{"IP:127.0.0.1"}},
                                     .not_before = at(2024, 1, 1),
                                     .not_after = at(2090, 1, 1)});
    ChildNode node{
        leaf, [this](TestNode& served) {
            served.keep_connections_open();
            served.route("POST", login_path, NodeReply::json(200, R"({"token":"t1","user":{"username":"ann"}})"));
            // The first sync reads a body of announced length, the refreshes after the writes chunked ones; the
            // last sync's body ends with a close that TLS does not announce, and is refused.
            const NodeReply snapshot = NodeReply::json(200, snapshot_holding(snapshot_road));
            const NodeReply chunked = snapshot.framed(NodeReply::Framing::Chunked);
            served.script("GET", snapshot_path,
                          {snapshot, chunked, chunked, snapshot.framed(NodeReply::Framing::UntilClose)});
            EntrySecret secret{fetched_road.long_one.text(), "", fetched_road.short_one.text()};
            served.route("GET", "/api/entries/3/secret", NodeReply::json(200, json::write_text(secret)));
            served.route(
                "PUT", "/api/sites/7",
                NodeReply::json(200, R"({"id":7,"url":"u","username":"n","created_at":"c","updated_at":"t"})"));
        }};
    InlinePool pool;
};

TEST_F(NodeSecretsAfterLockTest, NoCopyOfASecretOfTheNodeStaysInTheProcessOnceTheVaultIsLocked) {
    ASSERT_NE(node.port(), 0);
    EXPECT_EQ(call(R"({"cmd":"sync_profile","payload":{"profileId":"r1"}})"),
              R"({"ok":{"changed":true,"revision":5}})");

    std::string fetched = call(R"({"cmd":"entry_secret","payload":{"profileId":"r1","entryId":3}})");
    EXPECT_TRUE(fetched.starts_with(R"({"ok":)")) << fetched;
    EXPECT_EQ(copies_in(fetched, fetched_road.long_one), 1u);
    EXPECT_EQ(copies_in(fetched, fetched_road.short_one), 1u);
    wipe(fetched);

    for (const SplitSecret* secret : {&written_road.long_one, &written_road.short_one}) {
        const std::string stand_in(secret->size(), '#');
        const std::string message = R"({"cmd":"update_site","payload":{"profileId":"r1","id":7,"input":{"url":"u",)"
                                    R"("username":"n","password":")" +
                                    stand_in + R"(","updated_at":"t"}}})";
        EXPECT_EQ(call(message, secret), R"({"ok":{"cache_synced":true,"saved":true}})");
    }

    EXPECT_EQ(call(R"({"cmd":"sync_profile","payload":{"profileId":"r1"}})"),
              R"({"err":"invalid server response: error reading reply body ()" + node.url() +
                  R"(/api/sync/snapshot): stream truncated"})");

    EXPECT_EQ(call(R"({"cmd":"lock_vault","payload":{}})"),
              R"({"ok":{"contours":[],"first_run":false,"locked":true,"profiles":[]}})");
    for (const RoadSecrets* road : {&snapshot_road, &fetched_road, &written_road}) {
        SCOPED_TRACE(road->road);
        auto long_copies = road->long_one.locate_copies();
        EXPECT_EQ(long_copies.count(), 0u) << "the long secret: " << long_copies;
        auto short_copies = road->short_one.locate_copies();
        EXPECT_EQ(short_copies.count(), 0u) << "the short secret: " << short_copies;
    }
}

}  // namespace
}  // namespace quorvane
