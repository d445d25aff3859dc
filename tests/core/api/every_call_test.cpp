// What every node call of the table must do against a real HTTPS node on 127.0.0.1, the store calls and
// the calls with a time limit of their own alike: send its exact method, target and body bytes with the
// session's token and read the reply as its caller gets it; after a 401, sign in once, repeat the same
// request with the new token and keep that token in the session.

#include "node_call_cases.hpp"

#include "sync/session.hpp"

#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

std::vector<CallCase> every_call() {
    auto calls = store_calls();
    for (auto& c : timed_calls()) calls.push_back(std::move(c));
    return calls;
}

// The node routes by path; a target's query stays in what it must receive.
std::string route_path(const std::string& target) { return target.substr(0, target.find('?')); }

class NodeCallsTest : public ::testing::Test {
protected:
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
};

TEST_F(NodeCallsTest, EveryCallSendsItsExactRequestAndReadsItsReply) {
    auto session = node_session(node, certificate, {.token = "tk"});
    for (const auto& c : every_call()) {
        SCOPED_TRACE(c.name);
        node.route(c.method, route_path(c.target), c.reply);
        std::size_t before = node.requests().size();
        EXPECT_EQ(c.run(session), c.expected);
        auto requests = node.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const NodeRequest& sent = requests.back();
        EXPECT_EQ(sent.method + " " + sent.target, c.method + " " + c.target);
        EXPECT_EQ(sent.header("Authorization"), "Bearer tk");
        EXPECT_EQ(sent.body, c.body.value_or(""));
        EXPECT_EQ(sent.header("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt);
    }
}

TEST_F(NodeCallsTest, EveryCallSignsInOnceAndRepeatsAfterA401AndKeepsTheNewToken) {
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1"})"));
    for (const auto& c : every_call()) {
        SCOPED_TRACE(c.name);
        node.route(c.method, route_path(c.target), [reply = c.reply](const NodeRequest& request) {
            if (request.header("Authorization") == "Bearer t1") return reply;
            return NodeReply::json(401, R"({"error":"token expired"})");
        });
        auto session = node_session(node, certificate);
        std::size_t before = node.requests().size();
        EXPECT_EQ(c.run(session), c.expected);
        auto requests = node.requests();
        ASSERT_EQ(requests.size(), before + 3);
        EXPECT_EQ(requests[before].header("Authorization"), "Bearer t0");
        EXPECT_EQ(requests[before + 1].method + " " + requests[before + 1].target, "POST /api/auth/login");
        EXPECT_EQ(requests[before + 2].method + " " + requests[before + 2].target, c.method + " " + c.target);
        EXPECT_EQ(requests[before + 2].header("Authorization"), "Bearer t1");
        EXPECT_EQ(requests[before + 2].body, requests[before].body);
        EXPECT_EQ(current_token(session), "t1");
    }
}

}  // namespace
}  // namespace quorvane::test
