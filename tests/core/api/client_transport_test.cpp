// The transport every API call goes through, against a real HTTPS node on 127.0.0.1.

#include "api/client_transport.hpp"

#include "api/api_texts.hpp"

#include "api/server_records.hpp"
#include "json/text_writer.hpp"
#include "records/sites.hpp"
#include "support/session_support.hpp"
#include "support/tls_test_server.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

namespace quorvane::test {
namespace {

// Runs API calls against a local test node and compares each outcome with an exact text. A typical
// test sets routes on the node, builds a session with a token and perhaps a pinned fingerprint and
// saved credentials, and runs the call's coroutine to its end. It then checks the reply, the token
// the session now holds and the requests the node recorded. text_of flattens a result to one
// string, with "value " in front of a success, so that values and errors are compared in the same
// way.
std::string text_of(const ApiResult& result) {
    return result ? "value " + json::write_value_text(*result) : result.error().text();
}

class TransportTest : public ::testing::Test {
protected:
    // Declared before node because members are initialised in declaration order and node is built
    // from this certificate. Swapping the two would hand the node a certificate that does not
    // exist yet.
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};

    // Blocks until the whole exchange is over, including a sign-in and a repeat if the first reply
    // calls for them. The session is therefore only borrowed for the length of the call. No
    // caller's limit applies here; tests of that limit use with_request_timeout instead.
    ApiResult send(const ApiSession& session, std::string method, std::string path,
                   std::optional<json::JsonValue> body = std::nullopt) {
        return run_awaitable(send_with_relogin(session, std::move(method), std::move(path), std::move(body)));
    }
};

// One reply of the node and the text it must become, in the form text_of gives.
struct ReplyCase {
    const char* name;
    NodeReply reply;
    std::string expected;
};

// Two error forms are told apart by the body. If it parses as JSON, the text is the status and the
// "error" member, or "unknown error" when that member is absent or no string, or the body is no
// object. If it does not parse, only the status is named. An empty body is a null value under 204
// but an error under 200.
TEST_F(TransportTest, RepliesBecomeValuesOrTheirExactErrors) {
    NodeReply redirect = NodeReply::json(302, R"({"error":"moved"})");
    // Gives the 302 a target that a client following redirects would ask for; the count at the end
    // of the test shows that nobody did.
    redirect.headers.emplace_back("Location", "/api/elsewhere");
    const ReplyCase cases[] = {
        {"object", NodeReply::json(200, R"({"b":[1,"x"],"a":null})"), R"(value {"a":null,"b":[1,"x"]})"},
        {"created", NodeReply::json(201, "7"), "value 7"},
        {"no content", NodeReply::empty(204), "value null"},
        {"empty 200", NodeReply::empty(200), "server returned HTTP 200 instead of JSON"},
        {"html 500", NodeReply::text(500, "<html>oops</html>"), "server returned HTTP 500 instead of JSON"},
        {"error text", NodeReply::json(403, R"({"error":"forbidden"})"), "server returned 403: forbidden"},
        {"no error member", NodeReply::json(404, "{}"), "server returned 404: unknown error"},
        {"numeric error", NodeReply::json(409, R"({"error":5})"), "server returned 409: unknown error"},
        {"array body", NodeReply::json(400, R"(["error"])"), "server returned 400: unknown error"},
        {"redirect with json", redirect, "server returned 302: moved"},
        {"redirect with html", NodeReply::text(301, "<a>moved</a>"), "server returned HTTP 301 instead of JSON"},
        {"trailing garbage", NodeReply::json(200, "{} {}"), "server returned HTTP 200 instead of JSON"},
    };
    auto session = node_session(node, certificate);
    for (const auto& c : cases) {
        // Replaces the route of the previous case, so one session can serve the whole table under
        // a single path.
        node.route("GET", "/api/case", c.reply);
        EXPECT_EQ(text_of(send(session, "GET", "/api/case")), c.expected) << c.name;
    }
    EXPECT_EQ(node.count("GET", "/api/elsewhere"), 0u);
}

TEST_F(TransportTest, RequestCarriesTokenBodyAndPathExactly) {
    node.route("PUT", "/api/entries/7", NodeReply::json(200, "{}"));
    // The doubled slash is what a base URL ending in "/" plus a path starting with "/" yields.
    node.route("DELETE", "//api/entries/7", NodeReply::empty(204));
    auto session = node_session(node, certificate, {.token = "secret-token"});
    // The members are deliberately out of order: the body arrives with its keys sorted, and the
    // null member is sent as null, not dropped.
    json::JsonValue body = {{"name", "x"}, {"expected_updated_at", nullptr}, {"id", 7}};
    // The route was set without the query, so the node matches on the path alone, while the
    // recorded target below keeps "?x=1".
    ASSERT_TRUE(send(session, "PUT", "/api/entries/7?x=1", body));

    auto requests = node.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/entries/7?x=1");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[0].body, R"({"expected_updated_at":null,"id":7,"name":"x"})");

    // A base URL ending in "/" is used as it is: the path follows directly.
    auto slashed = new_api_session(node.url() + "/", "", certificate.fingerprint(), std::nullopt);
    ASSERT_TRUE(slashed);
    EXPECT_EQ(text_of(send(*slashed, "DELETE", "/api/entries/7")), "value null");
    // The earlier list is a copy taken before the DELETE, so it has to be fetched again to see the
    // second request.
    requests = node.requests();
    EXPECT_EQ(requests[1].target, "//api/entries/7");
    // "Bearer " goes out; a server drops the trailing blank as optional white space.
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer");
    // A request without a body announces no content type.
    EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
}

// A blank is not allowed in an HTTP token and a token needs at least one character, so both names
// fail. The error comes before any request reaches the node.
TEST_F(TransportTest, MethodThatIsNoTokenSendsNothing) {
    auto session = node_session(node, certificate);
    EXPECT_EQ(text_of(send(session, "BAD METHOD", "/api/x")),
              "invalid server response: bad method: invalid HTTP method");
    EXPECT_EQ(text_of(send(session, "", "/api/x")), "invalid server response: bad method: invalid HTTP method");
    EXPECT_TRUE(node.requests().empty());
    // Any token is a method, its case kept.
    node.route("Patch", "/api/x", NodeReply::json(200, "1"));
    EXPECT_EQ(text_of(send(session, "Patch", "/api/x")), "value 1");
}

TEST_F(TransportTest, RefusedTokenSignsInOnceAndRepeatsWithTheNewToken) {
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1","user":{"username":"u"}})"));
    // The handler answers by token: the session starts with t0 and is refused, and only the t1
    // handed out by the sign-in gets the value.
    node.route("GET", "/api/items", [](const NodeRequest& request) {
        if (request.header("Authorization") == "Bearer t1") return NodeReply::json(200, R"({"ok":true})");
        return NodeReply::json(401, R"({"error":"expired"})");
    });
    auto session = node_session(node, certificate);
    EXPECT_EQ(text_of(send(session, "GET", "/api/items")), R"(value {"ok":true})");
    EXPECT_EQ(current_token(session), "t1");
    // Starts with the stored t1, so this call needs one request and no sign-in.
    EXPECT_EQ(text_of(send(session, "GET", "/api/items")), R"(value {"ok":true})");

    auto requests = node.requests();
    // Three requests for the first call (refused GET, sign-in, repeated GET) and one for the
    // second.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer t0");
    EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /api/auth/login");
    EXPECT_EQ(requests[1].body, R"({"password":"p","username":"u"})");
    // The sign-in must not carry the token that was just refused.
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer t1");
    EXPECT_EQ(requests[3].header("Authorization"), "Bearer t1");
}

// A resource that keeps refusing, the answer to the sign-in, and what must be left afterwards: the
// text returned, the number of sign-ins sent and the token held.
struct ReloginCase {
    const char* name;
    NodeReply resource;              // what GET /api/items always answers
    std::optional<NodeReply> login;  // none: no login route
    bool saved_password;
    std::string expected;
    std::size_t logins;
    std::string token_after;
};

// The caller gets the resource's own 401 in each row, and a failed sign-in never shows through.
// The first row bounds the loop: the sign-in succeeds and t1 is stored, but the second 401 is
// returned after one sign-in. In the last row a 401 whose body is not JSON starts no sign-in at
// all, so the count is 0 and t0 stays.
TEST_F(TransportTest, RefusalsThatEndWithTheirOwnReply) {
    NodeReply refused = NodeReply::json(401, R"({"error":"expired"})");
    const ReloginCase cases[] = {
        {"second 401 is returned", refused, NodeReply::json(200, R"({"token":"t1"})"), true,
         "server returned 401: expired", 1, "t1"},
        {"no saved password", refused, NodeReply::json(200, R"({"token":"t1"})"), false, "server returned 401: expired",
         0, "t0"},
        {"sign-in refused", refused, NodeReply::json(403, R"({"error":"wrong password"})"), true,
         "server returned 401: expired", 1, "t0"},
        {"sign-in without token", refused, NodeReply::json(200, R"({"user":{}})"), true, "server returned 401: expired",
         1, "t0"},
        {"sign-in not json", refused, NodeReply::text(200, "<html/>"), true, "server returned 401: expired", 1, "t0"},
        {"401 not json", NodeReply::text(401, "denied"), NodeReply::json(200, R"({"token":"t1"})"), true,
         "server returned HTTP 401 instead of JSON", 0, "t0"},
    };
    for (const auto& c : cases) {
        // A new node and session for each row, so the sign-in count starts at zero and the token
        // at t0.
        TestNode fresh(certificate);
        fresh.route("GET", "/api/items", c.resource);
        if (c.login) fresh.route("POST", login_path, *c.login);
        auto session = node_session(fresh, certificate, {.saved_password = c.saved_password});
        EXPECT_EQ(text_of(send(session, "GET", "/api/items")), c.expected) << c.name;
        EXPECT_EQ(fresh.count("POST", login_path), c.logins) << c.name;
        EXPECT_EQ(current_token(session), c.token_after) << c.name;
    }
}

TEST_F(TransportTest, SignInAgainAfterAnUnreachableNodeGivesTheFirstRefusal) {
    // The saved credentials point at a port where nothing listens.
    node.route("GET", "/api/items", NodeReply::json(401, R"({"error":"expired"})"));
    // The saved credentials carry their own URL, and the sign-in goes there and not to the
    // session's node. The GET can thus be refused by a live node while the sign-in fails to
    // connect.
    auto session = new_api_session(node.url(), "t0", certificate.fingerprint(),
                                   SavedCredentials{"https://127.0.0.1:" + std::to_string(closed_port()), "u", "p"});
    ASSERT_TRUE(session);
    EXPECT_EQ(text_of(send(*session, "GET", "/api/items")), "server returned 401: expired");
}

TEST_F(TransportTest, BrokenTokenLockSendsAnEmptyBearerAndKeepsNoNewToken) {
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1"})"));
    node.route("GET", "/api/items", NodeReply::json(401, R"({"error":"expired"})"));
    auto session = node_session(node, certificate);
    poison_token_lock(session);
    // With the lock broken, reading the token gives an empty string instead of failing.
    EXPECT_EQ(current_token(session), "");
    EXPECT_EQ(text_of(send(session, "GET", "/api/items")), "server returned 401: expired");
    auto requests = node.requests();
    // The sign-in still takes place, so there are three requests. The last one goes out without t1
    // because the new token could not be stored and the repeat reads the session's token again.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer");
}

TEST_F(TransportTest, ChangedCertificateIsRefusedBeforeAnythingIsSent) {
    node.route("GET", "/api/items", NodeReply::json(200, "{}"));
    auto session = node_session(node, certificate, {.token = "secret-token"});
    // Must succeed first, to show that the pin matches the original certificate and that the later
    // refusals come from the change alone.
    ASSERT_TRUE(run_awaitable(send_api_request(session, "GET", "/api/items", std::nullopt)));
    node.set_certificate(make_self_signed());
    // Taken after the swap as the baseline: equal counts later mean that no request, and so no
    // token, reached the node under the new certificate.
    std::size_t before = node.requests().size();

    auto checked = run_awaitable(send_api_request(session, "GET", "/api/items", std::nullopt));
    EXPECT_EQ(text_of(checked), "network error: TLS certificate changed");
    EXPECT_EQ(node.requests().size(), before);

    // Without the check, the session's own client refuses the certificate; the text names the URL and the
    // verifier's refusal, and never the token.
    auto unchecked = send(session, "GET", "/api/items");
    std::string text = text_of(unchecked);
    EXPECT_TRUE(
        text.starts_with("network error: error sending request (" + node.url() + "/api/items): tls handshake failed: "))
        << text;
    EXPECT_NE(text.find("server fingerprint mismatch"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-token"), std::string::npos);
    EXPECT_EQ(node.requests().size(), before);
}

TEST_F(TransportTest, PinnedSessionWhoseNodeIsGoneGetsTheCertificateText) {
    auto session = new_api_session("https://127.0.0.1:" + std::to_string(closed_port()), "t0",
                                   certificate.fingerprint(), std::nullopt);
    ASSERT_TRUE(session);
    // send_api_request checks a pinned certificate before it sends. When the node cannot be
    // reached that check fails too, so the caller sees the certificate text and not a connection
    // error.
    EXPECT_EQ(text_of(run_awaitable(send_api_request(*session, "GET", "/api/items", std::nullopt))),
              "network error: TLS certificate changed");
    // An unpinned session goes straight to the request.
    auto unpinned =
        new_api_session("http://127.0.0.1:" + std::to_string(closed_port()), "t0", std::nullopt, std::nullopt);
    ASSERT_TRUE(unpinned);
    std::string text = text_of(run_awaitable(send_api_request(*unpinned, "GET", "/api/items", std::nullopt)));
    EXPECT_TRUE(text.starts_with("network error: error sending request (http://127.0.0.1:")) << text;
    EXPECT_NE(text.find("cannot connect: Connection refused"), std::string::npos) << text;
}

TEST_F(TransportTest, CallersLimitAbandonsTheWorkWithItsText) {
    node.route("GET", "/api/hang", NodeReply::hanging());
    auto session = node_session(node, certificate);
    auto result = run_awaitable(with_request_timeout(session, "GET", "/api/hang", std::nullopt, 1000ms,
                                                     std::string(api_texts::request_timed_out)));
    EXPECT_EQ(text_of(result), "network error: Request timed out; check before retrying");
    // The caller gets its result when the limit expires, which may be before the node notices the
    // closed connection. Counting without this wait would be a race.
    node.wait_until_idle();
    EXPECT_EQ(node.open_connections(), 0);  // the abandoned request closed its connection

    // The whole-seconds form, with a reply well within it.
    node.route("GET", "/api/quick", NodeReply::json(200, "[]"));
    EXPECT_EQ(text_of(run_awaitable(with_request_timeout(session, "GET", "/api/quick", std::nullopt, std::uint64_t{30},
                                                         std::string(api_texts::catalog_copy_unconfirmed)))),
              "value []");
}

// One limit spans the first request, the sign-in and the repeat together; it does not start afresh
// for each step.
TEST_F(TransportTest, LimitCoversTheSignInAndKeepsAStoredToken) {
    // The sign-in hangs: the expiry text, not the 401.
    node.route("GET", "/api/items", NodeReply::json(401, R"({"error":"expired"})"));
    node.route("POST", login_path, NodeReply::hanging());
    auto session = node_session(node, certificate);
    EXPECT_EQ(text_of(run_awaitable(with_request_timeout(session, "GET", "/api/items", std::nullopt, 500ms, "late"))),
              "network error: late");
    // The sign-in never answered, so there was no new token to store.
    EXPECT_EQ(current_token(session), "t0");

    // The repeat hangs after the new token was stored: the token stays. The refusal and the sign-in must
    // both be done before the limit, so it leaves them ample time.
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1"})"));
    // Refuses t0 at once but hangs on t1, so the limit can only expire in the repeat, after t1 has
    // been stored.
    node.route("GET", "/api/items", [](const NodeRequest& request) {
        if (request.header("Authorization") == "Bearer t1") return NodeReply::hanging();
        return NodeReply::json(401, R"({"error":"expired"})");
    });
    EXPECT_EQ(text_of(run_awaitable(with_request_timeout(session, "GET", "/api/items", std::nullopt, 5000ms, "late"))),
              "network error: late");
    EXPECT_EQ(current_token(session), "t1");
}

TEST_F(TransportTest, ClientsOwnLimitEndsASilentRequest) {
    node.route("GET", "/api/hang", NodeReply::hanging());
    // Here the limit belongs to the session's client, not to the caller, so its expiry is reported
    // as a failed request that names the URL.
    auto limited = node_session(node, certificate, {.limits = short_limits()});
    EXPECT_EQ(text_of(send(limited, "GET", "/api/hang")),
              "network error: error sending request (" + node.url() + "/api/hang): operation timed out");
    // Replies that end are read under the client's usual limit, which they never reach.
    auto session = node_session(node, certificate);
    // A body that stops half-way is a body that cannot be read.
    NodeReply cut = NodeReply::json(200, R"({"a":1})");
    // Announces 100 bytes while the body has 7. Those 7 are valid JSON by themselves, but the
    // incomplete body is still reported as not JSON.
    cut.headers.emplace_back("Content-Length", "100");
    node.route("GET", "/api/cut", cut);
    EXPECT_EQ(text_of(send(session, "GET", "/api/cut")), "server returned HTTP 200 instead of JSON");
    // An announced length is not taken on trust, and a status without a body is never waited for.
    NodeReply boasting = NodeReply::json(200, R"({"a":1})");
    boasting.headers.emplace_back("Content-Length", "1000000000000");
    node.route("GET", "/api/boast", boasting);
    EXPECT_EQ(text_of(send(session, "GET", "/api/boast")), "server returned HTTP 200 instead of JSON");
    // HTTP gives a 304 no body whatever its Content-Length says. A client that waited for the
    // announced 100 bytes would hang until its limit.
    NodeReply not_modified = NodeReply::empty(304);
    not_modified.headers.emplace_back("Content-Length", "100");
    node.route("GET", "/api/cached", not_modified);
    EXPECT_EQ(text_of(send(session, "GET", "/api/cached")), "server returned HTTP 304 instead of JSON");
}

TEST_F(TransportTest, UnpinnedHttpsChecksTheSystemRootsAndPlainHttpWorks) {
    node.route("GET", "/api/items", NodeReply::json(200, "{}"));
    auto unpinned = node_session(node, certificate, {.pinned = false});
    std::string text = text_of(send(unpinned, "GET", "/api/items"));
    EXPECT_TRUE(
        text.starts_with("network error: error sending request (" + node.url() + "/api/items): tls handshake failed: "))
        << text;
    // With no pin the certificate has to chain to a system root, which a self-signed one does not.
    EXPECT_NE(text.find("self-signed certificate"), std::string::npos) << text;

    TestNode plain(certificate, TestNode::Transport::Http);
    plain.route("GET", "/api/items", NodeReply::json(200, R"({"plain":true})"));
    auto session = node_session(plain, certificate, {.pinned = false});
    EXPECT_EQ(text_of(send(session, "GET", "/api/items")), R"(value {"plain":true})");
}

TEST(TypedReply, ValueThatDoesNotFitGivesTheFamilysTextOrTheReadersOwn) {
    json::JsonValue site = {
        {"id", 3}, {"url", "https://a"}, {"username", "u"}, {"created_at", "c"}, {"updated_at", "u"}};
    auto read = read_reply<Site>(site, "Invalid sites response");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->url, "https://a");
    // With a text passed in, a value that does not fit gives that text; without one, the reader's
    // own message names the field it missed.
    EXPECT_EQ(read_reply<Site>(json::JsonValue(), "Invalid sites response").error().text(),
              "invalid server response: Invalid sites response");
    EXPECT_EQ(read_reply<Site>(json::JsonValue::object()).error().text(),
              "invalid server response: missing field `id`");
}

// Twelve calls share one session on four threads: even indexes get the quick reply and odd ones
// hang until their 500 ms limit. The session is declared before the pool, so it outlives the
// coroutines that use it.
TEST_F(TransportTest, RequestsOnAWorkerPoolEachOnItsStrand) {
    namespace asio = boost::asio;
    node.route("GET", "/api/hang", NodeReply::hanging());
    node.route("GET", "/api/quick", NodeReply::json(200, "1"));
    auto session = node_session(node, certificate);
    asio::thread_pool pool(4);
    std::vector<std::future<ApiResult>> results;
    // Only a hanging request may reach its limit: the quick ones have one no loaded machine reaches.
    for (int i = 0; i < 12; ++i) {
        bool quick = i % 2 == 0;
        // Each call gets a strand of its own, so its timer and its request never run at the same
        // time, while different calls still run in parallel.
        results.push_back(asio::co_spawn(asio::make_strand(pool),
                                         with_request_timeout(session, "GET", quick ? "/api/quick" : "/api/hang",
                                                              std::nullopt, quick ? 60'000ms : 500ms, "late"),
                                         asio::use_future));
    }
    // Futures are kept in launch order, so the parity of the index tells which outcome to expect
    // whatever order the calls finish in.
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(text_of(results[i].get()), i % 2 == 0 ? "value 1" : "network error: late") << i;
    }
    // Lets the pool finish its remaining work, then waits for the node, before checking that the
    // six abandoned requests left no connection open.
    pool.join();
    node.wait_until_idle();
    EXPECT_EQ(node.open_connections(), 0);
}

}  // namespace
}  // namespace quorvane::test
