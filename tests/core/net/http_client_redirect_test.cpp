// The HTTP client's redirect option and body limit against plain-HTTP test nodes on 127.0.0.1; node
// sessions use neither.

#include "net/http_client.hpp"

#include "support/run_awaitable.hpp"
#include "support/test_node.hpp"

#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

// Runs the request to its end before returning, so a test can inspect the node's recorded requests
// right after the call.
std::expected<HttpReply, HttpFailure> send(const HttpClient& client, HttpRequest request) {
    return run_awaitable(http_send(client, std::move(request)));
}

HttpClient client_with(int max_redirects, std::optional<std::size_t> body_limit = std::nullopt) {
    return *new_http_client({.max_redirects = max_redirects, .body_limit = body_limit});
}

// The short body lets a test tell the redirect's own reply from that of its target. The location
// may be a path on the same node or a full URL.
NodeReply redirect(unsigned status, std::string location) {
    NodeReply reply = NodeReply::text(status, "<a>moved</a>");
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

class RedirectTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so routes and recorded requests do not carry
    // over from one test to the next.
    TestNode node{make_self_signed(), TestNode::Transport::Http};
};

// With default options a 302 is handed back with its own status and body, and the zero count for
// /there shows that the target was never requested. The 3 MiB body must arrive complete and
// unflagged.
TEST_F(RedirectTest, ByDefaultTheRedirectItselfIsTheReplyAndBodiesHaveNoLimit) {
    node.route("GET", "/moved", redirect(302, "/there"));
    node.route("GET", "/large", NodeReply::text(200, std::string(3 << 20, 'x')));
    auto client = *new_http_client({});
    auto reply = send(client, {.method = "GET", .url = node.url() + "/moved"});
    ASSERT_TRUE(reply) << reply.error().full_text();
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(reply->body, "<a>moved</a>");
    EXPECT_EQ(node.count("GET", "/there"), 0u);

    auto large = send(client, {.method = "GET", .url = node.url() + "/large"});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->body.size(), std::size_t{3} << 20);
    EXPECT_FALSE(large->body_over_limit);
}

TEST_F(RedirectTest, MethodAndBodyFollowTheStatus) {
    struct Case {
        unsigned status;
        std::string method;
        std::string expected_method;
        bool body_kept;
    };
    // A POST turns into a GET on 301, 302 and 303, and a PUT does so on 303 only. 307 and 308 keep
    // method and body, and so does 301 for a PUT.
    const Case cases[] = {
        {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
        {303, "PUT", "GET", false},  {307, "POST", "POST", true}, {308, "PUT", "PUT", true},
        {301, "PUT", "PUT", true},
    };
    auto client = client_with(10);
    for (const auto& c : cases) {
        // POST /from is registered again for several rows, so the latest reply has to replace the
        // earlier one.
        node.route(c.method, "/from", redirect(c.status, "/to"));
        node.route(c.expected_method, "/to", NodeReply::json(200, "{}"));
        auto reply = send(client, {.method = c.method,
                                   .url = node.url() + "/from",
                                   .headers = {{"Content-Type", "application/json", false}},
                                   .body = R"({"a":1})"});
        ASSERT_TRUE(reply) << reply.error().full_text();
        EXPECT_EQ(reply->status, 200) << c.status << " " << c.method;
        EXPECT_EQ(reply->url, node.url() + "/to");
        // The node's record grows over all rows. Its last entry is the request that followed the
        // redirect, whose method is checked directly since routes left by earlier rows could
        // answer a wrong one.
        auto last = node.requests().back();
        EXPECT_EQ(last.method, c.expected_method) << c.status << " " << c.method;
        EXPECT_EQ(last.body, c.body_kept ? R"({"a":1})" : "") << c.status << " " << c.method;
        // Content-Type describes the body, so it must go when the body is dropped and stay when it
        // is kept.
        EXPECT_EQ(last.header("Content-Type").has_value(), c.body_kept) << c.status << " " << c.method;
    }
}

// The first hop stays on one node and the second goes to another port, which makes it another
// origin. 307 keeps the method, so a GET is sent throughout.
TEST_F(RedirectTest, CredentialsStayWithTheirOrigin) {
    TestNode other{make_self_signed(), TestNode::Transport::Http};
    node.route("GET", "/here", redirect(307, "/same"));
    node.route("GET", "/same", redirect(307, other.url() + "/away"));
    other.route("GET", "/away", NodeReply::json(200, "{}"));
    auto reply = send(client_with(10), {.method = "GET",
                                        .url = node.url() + "/here",
                                        .headers = {{"Authorization", "Bearer secret", true},
                                                    {"Cookie", "session=1", false},
                                                    {"X-Trace", "7", false}}});
    ASSERT_TRUE(reply) << reply.error().full_text();
    // The node's last request is /same, which shows that a redirect within the origin keeps the
    // credentials.
    EXPECT_EQ(node.requests().back().header("Authorization"), "Bearer secret");
    auto away = other.requests().at(0);
    EXPECT_EQ(away.header("Authorization"), std::nullopt);
    // Cookie is removed although its third field is false, unlike that of Authorization, so
    // removal does not hinge on that field. X-Trace passes through unchanged.
    EXPECT_EQ(away.header("Cookie"), std::nullopt);
    EXPECT_EQ(away.header("X-Trace"), "7");
}

TEST_F(RedirectTest, BodiesPastTheLimitAreNotDelivered) {
    struct Case {
        const char* name;
        NodeReply reply;
        bool over;
    };
    // The limit is inclusive: 100 bytes pass and 101 do not. Chunked and close-delimited replies
    // do not announce their total size, so the excess shows only while the body is being read.
    const Case cases[] = {
        {"length at the limit", NodeReply::text(200, std::string(100, 'x')), false},
        {"length past it", NodeReply::text(200, std::string(101, 'x')), true},
        {"chunks past it", NodeReply::text(200, std::string(101, 'x')).framed(NodeReply::Framing::Chunked), true},
        {"close-delimited past it", NodeReply::text(200, std::string(101, 'x')).framed(NodeReply::Framing::UntilClose),
         true},
        {"close-delimited at it", NodeReply::text(200, std::string(100, 'x')).framed(NodeReply::Framing::UntilClose),
         false},
    };
    auto client = client_with(0, 100);
    for (const auto& c : cases) {
        node.route("GET", "/body", c.reply);
        auto reply = send(client, {.method = "GET", .url = node.url() + "/body"});
        ASSERT_TRUE(reply) << c.name << ": " << reply.error().full_text();
        EXPECT_EQ(reply->body_over_limit, c.over) << c.name;
        // Going over the limit is still a successful reply, with the flag set and an empty body
        // instead of the first 100 bytes.
        EXPECT_EQ(reply->body.size(), c.over ? 0u : 100u) << c.name;
    }
}

TEST_F(RedirectTest, AClientForHttpsOnlyRefusesARedirectToPlainHttp) {
    node.route("GET", "/from", redirect(302, "/to"));
    node.route("GET", "/to", NodeReply::json(200, "{}"));
    // Five redirects are allowed, so the refusal can only come from the target's scheme. The first
    // request is itself plain HTTP and goes out, as the option governs redirects alone.
    auto client = *new_http_client({.max_redirects = 5, .https_redirects_only = true});
    auto reply = send(client, {.method = "GET", .url = node.url() + "/from"});
    ASSERT_FALSE(reply);
    // The error names the address first requested, not the refused target, and the zero count
    // below shows that the refusal came before anything was sent there.
    EXPECT_EQ(reply.error().full_text(),
              "error sending request (" + node.url() + "/from): redirect refused: not an HTTPS address");
    EXPECT_EQ(node.count("GET", "/to"), 0u);
}

}  // namespace
}  // namespace quorvane::test
