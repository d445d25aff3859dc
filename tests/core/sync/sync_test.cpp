// Sign-in, connecting a new profile, the snapshot download and the health probe, against real nodes on
// 127.0.0.1.

#include "sync/sync.hpp"

#include "api/api_error.hpp"
#include "json/record_mapping.hpp"
#include "support/session_support.hpp"
#include "support/tls_test_server.hpp"

#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

// Flattens a result into one string, so a test can compare a failure with a single check. A
// success becomes "success", which matches none of the expected error texts, so an unexpected
// success fails the comparison and shows up in its message.
template <class T>
std::string error_text(const std::expected<T, SyncError>& result) {
    return result ? "success" : result.error().text();
}

// Built through the program's own JSON writer, so the text follows the record mapping. The user is
// fixed and the revision alone varies, which lets a test tell one snapshot from another.
std::string snapshot_text(std::int64_t revision) {
    Snapshot snapshot;
    snapshot.revision = revision;
    snapshot.users.push_back(User{1, "alice", Role::admin, "c", "u"});
    return json::write_text(snapshot);
}

// The node is built from the certificate, so the certificate has to be declared first. GoogleTest
// makes a new fixture for each test, so routes and recorded requests start afresh.
class SignInTest : public ::testing::Test {
protected:
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};

    // Runs the coroutine to its end with the fixed credentials "u" and "p". No fingerprint is
    // passed in, so one found in the profile must come from the node itself.
    std::expected<LoginOutcome, SyncError> connect(const std::string& url) {
        return run_awaitable(connect_new_profile(url, "u", "p"));
    }
};

TEST_F(SignInTest, NewProfileIsPinnedToTheCertificateSeenFirst) {
    // The name "U" differs from the "u" that is sent, so the test can tell which one the profile
    // keeps. The member "extra" shows that unknown members do not spoil a reply.
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1","user":{"username":"U"},"extra":1})"));
    auto outcome = connect(node.url());
    ASSERT_TRUE(outcome) << outcome.error().text();
    const Profile& profile = outcome->profile;
    EXPECT_EQ(profile.kind, ProfileKind::remote);
    EXPECT_EQ(profile.name, node.url());
    EXPECT_EQ(profile.server_url, node.url());
    EXPECT_EQ(profile.username, "U");  // the node's form of the name
    EXPECT_EQ(profile.fingerprint, certificate.fingerprint());
    EXPECT_EQ(profile.token, "t1");
    EXPECT_EQ(profile.password, "p");
    EXPECT_EQ(outcome->token, "t1");
    // Sixteen characters of the URL-safe base64 alphabet hold 16 * 6 = 96 bits, the length of 12
    // bytes encoded without padding.
    EXPECT_EQ(profile.id.size(), 16u);
    EXPECT_EQ(profile.id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);

    auto requests = node.requests();
    // One request in all: capturing the certificate leaves no HTTP request of its own at the node.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/auth/login");
    // Compared as text, so the order of the members counts: "password" comes before "username".
    EXPECT_EQ(requests[0].body, R"({"password":"p","username":"u"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);

    // The same node and the same name give another id, so the id cannot be derived from those two.
    auto again = connect(node.url());
    ASSERT_TRUE(again);
    EXPECT_NE(again->profile.id, profile.id);
}

TEST_F(SignInTest, UserNameStaysAsGivenWithoutTheNodesForm) {
    // The path is appended to the URL as it stands: a base ending in "/" plus "/api/auth/login"
    // yields the double slash routed here. The name 7 is not a string, so the given "u" is kept,
    // while an empty token still counts as a token.
    node.route("POST", "//api/auth/login", NodeReply::json(200, R"({"token":"","user":{"username":7}})"));
    auto outcome = connect(node.url() + "/");
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->profile.username, "u");
    EXPECT_EQ(outcome->profile.token, "");
    EXPECT_EQ(outcome->profile.server_url, node.url() + "/");
    EXPECT_EQ(node.requests().at(0).target, "//api/auth/login");
}

TEST_F(SignInTest, OnlyALowerCaseHttpsSchemeIsCaptured) {
    // Not captured, so the sign-in checks the self-signed certificate against the system's roots.
    std::string upper = "HTTPS://127.0.0.1:" + std::to_string(node.port());
    // The error names the lower-case URL, although the upper-case one was passed in. The "network
    // error" prefix shows that the sign-in's client failed; a failed capture reports its TLS text
    // without that prefix.
    std::string text = error_text(connect(upper));
    EXPECT_TRUE(text.starts_with("network error: error sending request (" + node.url() +
                                 "/api/auth/login); причина: tls handshake failed: "))
        << text;
    // The handshake fails before the request goes out, so the password never reaches the node.
    EXPECT_TRUE(node.requests().empty());

    // Plain http has no certificate to capture, so the profile carries no fingerprint, yet the
    // sign-in still goes through.
    TestNode plain(certificate, TestNode::Transport::Http);
    plain.route("POST", login_path, NodeReply::json(200, R"({"token":"t1"})"));
    auto outcome = connect(plain.url());
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->profile.fingerprint, std::nullopt);
    EXPECT_EQ(plain.count("POST", login_path), 1u);
}

TEST_F(SignInTest, FailedCaptureSendsNoSignIn) {
    // The server answers the TLS greeting with plain text, so the capture fails and its error is
    // returned in place of a sign-in result.
    TlsTestServer not_tls(certificate, TlsTestServer::Mode::PlainText);
    std::string text = error_text(connect(not_tls.url()));
    EXPECT_TRUE(text.starts_with("tls handshake failed: ")) << text;
    EXPECT_EQ(not_tls.handshakes(), 0);

    // Nothing listens on this port, so the failure comes at the TCP connection, before TLS, and
    // has a different text.
    std::string refused = error_text(connect("https://127.0.0.1:" + std::to_string(closed_port())));
    EXPECT_TRUE(refused.starts_with("cannot connect: ")) << refused;
}

TEST_F(SignInTest, SignInRepliesGiveTheirExactErrors) {
    struct Case {
        NodeReply reply;
        std::string expected;
    };
    // A body that is not JSON is a decoding error whatever the status, as with the 502 page. For
    // JSON the status is judged next: the 401 holding a token is still refused, with "unknown
    // error" standing in for the absent "error" member. The token is looked at last and must be a
    // string.
    const Case cases[] = {
        {NodeReply::json(200, R"({"token":5})"), "invalid server response: missing token"},
        {NodeReply::json(200, R"({"user":{"username":"u"}})"), "invalid server response: missing token"},
        {NodeReply::json(200, R"(["token"])"), "invalid server response: missing token"},
        {NodeReply::json(401, R"({"error":"bad"})"), "server returned 401: bad"},
        {NodeReply::json(401, R"({"token":"t"})"), "server returned 401: unknown error"},
        {NodeReply::text(502, "<html>bad gateway</html>"), "invalid server response: error decoding response body"},
        {NodeReply::text(200, "token=t"), "invalid server response: error decoding response body"},
        {NodeReply::empty(204), "invalid server response: error decoding response body"},
    };
    for (const auto& c : cases) {
        // The loop relies on a new route for the same path replacing the previous one.
        node.route("POST", login_path, c.reply);
        EXPECT_EQ(error_text(run_awaitable(login(node.url(), "u", "p", certificate.fingerprint()))), c.expected);
    }
    // The short limits end the wait early, but the message still says 30 seconds: its text is
    // fixed and not computed from the limit in force.
    node.route("POST", login_path, NodeReply::hanging());
    EXPECT_EQ(error_text(run_awaitable(login(node.url(), "u", "p", certificate.fingerprint(), short_limits()))),
              "network error: истекло время ожидания ответа узла (30 с)");
    // Pinned to another certificate: the sign-in's own client refuses the node, naming the refusal.
    std::string text = error_text(run_awaitable(login(node.url(), "u", "p", make_self_signed().fingerprint())));
    EXPECT_TRUE(text.starts_with("network error: error sending request (" + node.url() +
                                 "/api/auth/login); причина: tls handshake failed: "))
        << text;
    // The prefix checked above also fits a handshake that failed for another reason, so the
    // mismatch has to be looked for by name.
    EXPECT_NE(text.find("server fingerprint mismatch"), std::string::npos) << text;
}

class SnapshotTest : public ::testing::Test {
protected:
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    // The usual limits, which no exchange here reaches; a test about a limit makes a session of its own.
    ApiSession session = node_session(node, certificate, {.token = "t0"});

    // Without a revision the caller holds no snapshot yet, and the request goes out without an
    // If-None-Match header.
    std::expected<SnapshotFetch, SyncError> fetch(std::optional<std::int64_t> revision = std::nullopt) {
        return run_awaitable(fetch_snapshot(session, revision));
    }
};

TEST_F(SnapshotTest, RevisionTravelsAsAWeakEntityTag) {
    node.route("GET", snapshot_path, NodeReply::empty(304));
    struct Case {
        std::optional<std::int64_t> revision;
        std::optional<std::string> tag;
        std::int64_t echoed;
    };
    // A 304 has no body, so the revision handed back is the one the caller asked with: 42 gives
    // 42. With none given it falls back to 0. Negative numbers are formatted as they are.
    const Case cases[] = {{42, R"(W/"42")", 42}, {-5, R"(W/"-5")", -5}, {std::nullopt, std::nullopt, 0}};
    for (const auto& c : cases) {
        auto fetched = fetch(c.revision);
        ASSERT_TRUE(fetched) << fetched.error().text();
        // Yields null when the variant holds the other alternative, so the next check must stop
        // the test before the pointer is used.
        auto* unchanged = std::get_if<SnapshotFetch::NotModified>(&fetched->kind);
        ASSERT_NE(unchanged, nullptr);
        EXPECT_EQ(unchanged->revision, c.echoed);
        auto sent = node.requests().back();
        EXPECT_EQ(sent.header("If-None-Match"), c.tag);
        EXPECT_EQ(sent.header("Authorization"), "Bearer t0");
    }
}

TEST_F(SnapshotTest, SnapshotIsDecodedIntoItsRecords) {
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(7)));
    // Asks with revision 3 while the node holds 7, so the result must carry the node's number and
    // not the caller's.
    auto fetched = fetch(3);
    ASSERT_TRUE(fetched) << fetched.error().text();
    auto* changed = std::get_if<SnapshotFetch::Changed>(&fetched->kind);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->snapshot.revision, 7);
    ASSERT_EQ(changed->snapshot.users.size(), 1u);
    EXPECT_EQ(changed->snapshot.users[0].username, "alice");
}

TEST_F(SnapshotTest, OtherRepliesGiveTheirExactErrors) {
    struct Case {
        NodeReply reply;
        std::string expected;
    };
    // Success needs status 200 and a body that decodes as a whole, so a valid snapshot sent with
    // 201, or one followed by " {}", is refused. Unlike the sign-in, other statuses quote the raw
    // body instead of its "error" member. The byte FF is not valid UTF-8 and turns into U+FFFD,
    // written EF BF BD.
    const Case cases[] = {
        {NodeReply::text(200, "garbage"), "invalid server response: error decoding response body"},
        {NodeReply::json(200, R"({"revision":"x"})"), "invalid server response: error decoding response body"},
        {NodeReply::json(200, snapshot_text(1) + " {}"), "invalid server response: error decoding response body"},
        {NodeReply::json(401, R"({"error":"expired"})"), R"(server returned 401: {"error":"expired"})"},
        {NodeReply::json(201, snapshot_text(1)), "server returned 201: " + snapshot_text(1)},
        {NodeReply::empty(204), "server returned 204: "},
        {NodeReply::text(500, "bad \xFF byte"), "server returned 500: bad \xEF\xBF\xBD byte"},
        {NodeReply::json(302, "{}"), "server returned 302: {}"},
    };
    // With this route in place a silent new sign-in would succeed and be counted below, instead of
    // passing unnoticed.
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1"})"));
    for (const auto& c : cases) {
        node.route("GET", snapshot_path, c.reply);
        EXPECT_EQ(error_text(fetch()), c.expected);
    }
    EXPECT_EQ(node.count("POST", login_path), 0u);  // a refused token is the caller's to handle
    // A reply of whatever status shows that the node is alive, so none of these cases sends a
    // probe.
    EXPECT_EQ(node.count("GET", health_path), 0u);
}

TEST_F(SnapshotTest, TimedOutDownloadIsExplainedByTheHealthProbe) {
    const std::string failure = "error sending request (" + node.url() + "/api/sync/snapshot): operation timed out";
    struct Case {
        NodeReply health;
        std::string expected;
        std::chrono::milliseconds probe_limit = 60s;  // reached only by a probe that is never answered
    };
    // A 2xx probe is enough to call the node reachable, and the empty 204 shows that its body does
    // not matter. 599 has no standard reason phrase. When the probe times out too, the first
    // failure is kept and the probe's own error is added to it.
    const Case cases[] = {
        {NodeReply::json(200, R"({"status":"ok"})"),
         "network error: узел доступен, но снимок данных не ответил за 30 с"},
        {NodeReply::json(204, ""), "network error: узел доступен, но снимок данных не ответил за 30 с"},
        {NodeReply::text(503, "down"),
         "network error: снимок данных не ответил; проверка узла вернула 503 Service Unavailable"},
        {NodeReply::json(599, "{}"),
         "network error: снимок данных не ответил; проверка узла вернула 599 <unknown status code>"},
        {NodeReply::hanging(),
         "network error: " + failure + "; проверка узла: network error: истекло время ожидания ответа узла (30 с)",
         400ms},
    };
    node.route("GET", snapshot_path, NodeReply::hanging());
    for (const auto& c : cases) {
        node.route("GET", health_path, c.health);
        // The two limits work separately: 400 ms ends the hanging download, and the probe then
        // starts with its own allowance. The 60 s keep a slow machine from timing out a probe that
        // is answered.
        auto limited = node_session(node, certificate,
                                    {.token = "t0", .limits = {.request = 400ms, .health_probe = c.probe_limit}});
        EXPECT_EQ(error_text(run_awaitable(fetch_snapshot(limited, std::nullopt))), c.expected);
    }
    auto probe = node.requests().back();
    EXPECT_EQ(probe.path, health_path);
    // The session holds the token "t0", yet the probe goes out without it.
    EXPECT_EQ(probe.header("Authorization"), std::nullopt);
}

TEST_F(SnapshotTest, RefusedConnectionIsReportedAtOnceWithoutAProbe) {
    // Creating the session succeeds although nothing listens there; the connection is first tried
    // by the download.
    auto gone = new_api_session("https://127.0.0.1:" + std::to_string(closed_port()), "t0", certificate.fingerprint(),
                                std::nullopt, SessionLimits{});
    ASSERT_TRUE(gone);
    std::string text = error_text(run_awaitable(fetch_snapshot(*gone, std::nullopt)));
    EXPECT_TRUE(text.starts_with("network error: error sending request (" + gone->base_url +
                                 "/api/sync/snapshot); причина: cannot connect: "))
        << text;
    // A refused connection is not a time-out, so the text must not hold the phrase that introduces
    // a probe's result.
    EXPECT_EQ(text.find("проверка узла"), std::string::npos);
}

TEST(NetworkErrorText, TimeOutHasItsFixedTextAndAFailureWithoutCausesRepeatsItself) {
    HttpFailure timed_out{HttpFailure::Phase::Send, "https://h:1/x", {"operation timed out"}, true, std::nullopt};
    // The time-out flag decides the text; neither the URL nor the listed cause appears in it.
    EXPECT_EQ(network_error_text(timed_out).text(), "network error: истекло время ожидания ответа узла (30 с)");
    HttpFailure bare{HttpFailure::Phase::Build, "https://h:1/x", {}, false, std::nullopt};
    EXPECT_EQ(network_error_text(bare).text(),
              "network error: cannot build request (https://h:1/x); причина: cannot build request (https://h:1/x)");
    // Causes run from the outermost to the innermost, and the text keeps the last one: "inner" is
    // shown and "outer" is dropped.
    HttpFailure deep{HttpFailure::Phase::Send, "https://h:1/x", {"outer", "inner"}, false, std::nullopt};
    EXPECT_EQ(network_error_text(deep).text(), "network error: error sending request (https://h:1/x); причина: inner");
}

TEST(SyncErrorText, EveryVariantHasItsText) {
    EXPECT_EQ(SyncError::http(401, "bad").text(), "server returned 401: bad");
    EXPECT_EQ(SyncError::invalid_response("missing token").text(), "invalid server response: missing token");
    EXPECT_EQ(SyncError::network("x").text(), "network error: x");
    // A TLS error passes its text through without a prefix, which is why a failed capture reads
    // differently from a network error.
    EXPECT_EQ(sync_error_to_string(SyncError::tls(TlsError::no_certificate())), "server certificate not received");
    EXPECT_EQ(api_error_to_string(ApiError::not_json(204)), "server returned HTTP 204 instead of JSON");
}

}  // namespace
}  // namespace quorvane::test
