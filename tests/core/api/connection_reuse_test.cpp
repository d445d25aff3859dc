// Connections a node keeps open serve the following requests of the same client, over pinned TLS and
// plain HTTP on 127.0.0.1; nothing is shared between clients, and nothing outlives its client or loop.

#include "api/client_transport.hpp"
#include "json/text_writer.hpp"
#include "support/session_support.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <vector>

namespace quorvane::test {
namespace {

namespace asio = boost::asio;

// Runs requests through sessions against a TestNode and compares both the answers and the node's
// own count of connections. Every result becomes plain text first, JSON text for a value and the
// message for an error, so a whole run compares as one vector of strings. Requests go out in
// sequence inside a coroutine, driven either by run_awaitable, with a loop per call, or by run_on,
// with a loop the caller holds. The choice matters: an idle connection lasts no longer than its
// loop, so a test that needs one to survive between two runs must use run_on.
std::string text_of(const ApiResult& result) {
    return result ? json::write_value_text(*result) : result.error().text();
}

// The requests, one after another, in one run of one event loop: the answers' texts.
asio::awaitable<std::vector<std::string>> one_after_another(const ApiSession& session, std::vector<std::string> paths) {
    // The paths were taken by value and live in the coroutine's frame; the session is held by
    // reference and must outlive the run.
    std::vector<std::string> answers;
    for (const auto& path : paths) {
        // An awaitable starts when it is awaited, so nothing is sent here. The next request begins
        // after this answer is complete, when the connection may be free again.
        auto sending = send_with_relogin(session, "GET", path, std::nullopt);
        ApiResult result = co_await std::move(sending);
        answers.push_back(text_of(result));
    }
    co_return answers;
}

// The same, on a loop that the caller keeps (and may run again).
std::vector<std::string> run_on(asio::io_context& io, const ApiSession& session, std::vector<std::string> paths) {
    // A loop that ran out of work stays stopped, and a second run() would return at once with the
    // future unfulfilled. On a new loop this changes nothing.
    io.restart();
    auto answers = asio::co_spawn(io, one_after_another(session, std::move(paths)), asio::use_future);
    // Returns when no work is left, so get() below does not block. A connection kept idle must
    // therefore leave no pending operation in the loop, or this line would hang.
    io.run();
    return answers.get();
}

// A node on 127.0.0.1 that keeps connections open and answers GET /api/x with `answer`.
void keep_open_answering(TestNode& node, std::string answer) {
    // Without this call the node closes after each reply, as the first case of
    // ANewConnectionWhenTheNodeDoesNotKeepItsOwn shows.
    node.keep_connections_open();
    node.route("GET", "/api/x", NodeReply::json(200, std::move(answer)));
}

// The name goes into the failure messages, since both transports run through the same checks.
struct NodeKind {
    const char* name;
    TestNode::Transport transport;
};

// The sequence mixes a reply without a body and a large one between small ones: if any body were
// not read exactly to its end, the next answer on the shared connection would be wrong.
TEST(ConnectionReuse, OneClientsRequestsShareTheConnectionTheNodeKeepsOpen) {
    for (const NodeKind kind :
         {NodeKind{"https", TestNode::Transport::Https}, NodeKind{"http", TestNode::Transport::Http}}) {
        TestCertificate certificate = make_self_signed();
        TestNode node(certificate, kind.transport);
        node.keep_connections_open();
        node.route("GET", "/api/a", NodeReply::json(200, R"({"a":1})"));
        node.route("GET", "/api/empty", NodeReply::empty(204));
        node.route("GET", "/api/large", NodeReply::json(200, "\"" + std::string(300000, 'x') + "\""));
        // Pinning goes with TLS; the plain HTTP round passes the same certificate but does not pin
        // it.
        auto session = node_session(node, certificate, {.pinned = kind.transport == TestNode::Transport::Https});
        auto answers = run_awaitable(one_after_another(session, {"/api/a", "/api/empty", "/api/large", "/api/a"}));
        ASSERT_EQ(answers.size(), 4u) << kind.name;
        EXPECT_EQ(answers[0], R"({"a":1})") << kind.name;
        // A 204 has no body and reads as JSON null, not as an error.
        EXPECT_EQ(answers[1], "null") << kind.name;
        // 300000 letters and the two quotes, because text_of writes the string back as JSON.
        EXPECT_EQ(answers[2].size(), 300002u) << kind.name;
        EXPECT_EQ(answers[3], R"({"a":1})") << kind.name;
        EXPECT_EQ(node.accepted_connections(), 1) << kind.name;

        // Another client (another operation's session) opens its own.
        auto other = node_session(node, certificate, {.pinned = kind.transport == TestNode::Transport::Https});
        EXPECT_EQ(run_awaitable(one_after_another(other, {"/api/a"})), std::vector<std::string>{R"({"a":1})"});
        // The count covers the node's whole life: one connection from the first session and one
        // from this one.
        EXPECT_EQ(node.accepted_connections(), 2) << kind.name;
    }
}

TEST(ConnectionReuse, ANewConnectionWhenTheNodeDoesNotKeepItsOwn) {
    TestCertificate certificate = make_self_signed();
    struct Case {
        const char* name;
        bool keep_open;
        NodeReply first;
        int connections;
    };
    // This reply asks for the close in its header, while the node itself is set to keep
    // connections open.
    NodeReply closing = NodeReply::json(200, "1");
    closing.headers.emplace_back("Connection", "close");
    // Three requests go out in each case. If the first reply says close, the second request opens
    // a new connection that also serves the third, which makes 2; without keeping open it is one
    // each, 3.
    const Case cases[] = {
        {"node closes every connection", false, NodeReply::json(200, "1"), 3},
        {"reply says close", true, closing, 2},
        {"kept open", true, NodeReply::json(200, "1"), 1},
    };
    for (const auto& c : cases) {
        // A new node for each case starts the connection count at zero.
        TestNode node(certificate);
        if (c.keep_open) node.keep_connections_open();
        // The script's last reply repeats: the third request gets "2" again.
        node.script("GET", "/api/x", {c.first, NodeReply::json(200, "2")});
        auto session = node_session(node, certificate);
        auto answers = run_awaitable(one_after_another(session, {"/api/x", "/api/x", "/api/x"}));
        EXPECT_EQ(answers, (std::vector<std::string>{"1", "2", "2"})) << c.name;
        EXPECT_EQ(node.accepted_connections(), c.connections) << c.name;
    }
}

TEST(ConnectionReuse, AnIdleConnectionTheNodeClosedCostsNoRequest) {
    TestCertificate certificate = make_self_signed();
    {
        // Closed while idle: seen before the request goes out.
        TestNode node(certificate);
        keep_open_answering(node, "1");
        auto session = node_session(node, certificate);
        // One loop serves both runs, so the connection left by the first is still there when the
        // node closes it.
        asio::io_context io;
        EXPECT_EQ(run_on(io, session, {"/api/x"}), std::vector<std::string>{"1"});
        node.route("GET", "/api/x", NodeReply::json(200, "2"));
        // The loop is not running here, so the client can notice the close no earlier than in its
        // next run.
        node.close_connections();
        EXPECT_EQ(run_on(io, session, {"/api/x"}), std::vector<std::string>{"2"});
        // One arrival for each call: the close was noticed without a request being lost and
        // repeated.
        EXPECT_EQ(node.count("GET", "/api/x"), 2u);
        EXPECT_EQ(node.accepted_connections(), 2);
    }
    {
        // Closed as the request arrives: the request goes once more, on a new connection.
        TestNode node(certificate);
        node.keep_connections_open();
        // The second reply drops the connection on a reused one; the third answers the repeat.
        node.script("POST", "/api/items",
                    {NodeReply::json(200, "1"), NodeReply::dropping(), NodeReply::json(201, "2")});
        auto session = node_session(node, certificate);
        // The captures live in the lambda object, not in the coroutine's frame, so the lambda is a
        // named local that outlasts the run.
        auto posting = [&]() -> asio::awaitable<std::vector<std::string>> {
            std::vector<std::string> answers;
            for (int i = 0; i < 2; ++i) {
                auto sending = send_with_relogin(session, "POST", "/api/items", json::JsonValue::parse(R"({"n":1})"));
                ApiResult result = co_await std::move(sending);
                answers.push_back(text_of(result));
            }
            co_return answers;
        };
        EXPECT_EQ(run_awaitable(posting()), (std::vector<std::string>{"1", "2"}));
        // The node counts the dropped request too: one answered, one dropped, one repeated.
        EXPECT_EQ(node.count("POST", "/api/items"), 3u);
        EXPECT_EQ(node.accepted_connections(), 2);
    }
    {
        // A new connection that ends unanswered is the failure it always was, and is not sent again.
        TestNode node(certificate);
        node.keep_connections_open();
        node.route("GET", "/api/x", NodeReply::dropping());
        auto session = node_session(node, certificate);
        auto answers = run_awaitable(one_after_another(session, {"/api/x"}));
        EXPECT_EQ(answers, std::vector<std::string>{"network error: error sending request (" + node.url() +
                                                    "/api/x): stream truncated"});
        // Here the dropped connection was new, not reused, so the error reaches the caller after a
        // single attempt.
        EXPECT_EQ(node.count("GET", "/api/x"), 1u);
    }
}

TEST(ConnectionReuse, IdleConnectionsCloseWithTheirClientOrTheirLoop) {
    TestCertificate certificate = make_self_signed();
    TestNode node(certificate);
    keep_open_answering(node, "1");
    {
        auto session = node_session(node, certificate);
        // Each run has a loop of its own: its end closes the connection left idle in it.
        EXPECT_EQ(run_awaitable(one_after_another(session, {"/api/x"})), std::vector<std::string>{"1"});
        // The node learns of the close in its own time; reading the count without waiting could
        // still show 1.
        node.wait_until_idle();
        EXPECT_EQ(node.open_connections(), 0);
        EXPECT_EQ(run_awaitable(one_after_another(session, {"/api/x"})), std::vector<std::string>{"1"});
        EXPECT_EQ(node.accepted_connections(), 2);
    }
    // Declared outside the block so that it outlives the session made inside.
    asio::io_context io;
    {
        auto session = node_session(node, certificate);
        EXPECT_EQ(run_on(io, session, {"/api/x"}), std::vector<std::string>{"1"});
        EXPECT_EQ(node.open_connections(), 1);
    }
    // The session has gone while its loop stays.
    node.wait_until_idle();
    // The loop is not run again after the session is gone, so letting go of the session must
    // itself close the connection.
    EXPECT_EQ(node.open_connections(), 0);
}

TEST(ConnectionReuse, ConcurrentOperationsOnAWorkerPoolEachKeepTheirOwnConnection) {
    TestCertificate certificate = make_self_signed();
    TestNode node(certificate);
    node.keep_connections_open();
    // The delay makes the operations overlap, so that several connections are in use at once.
    node.route("GET", "/api/x", NodeReply::json(200, "1").after(std::chrono::milliseconds(5)));
    {
        auto session = node_session(node, certificate);
        // Declared after the session, the pool is destroyed before it, as the coroutines refer to
        // the session.
        asio::thread_pool pool(4);
        std::vector<std::future<std::vector<std::string>>> runs;
        for (int i = 0; i < 8; ++i) {
            // Each call makes a strand of its own: one operation's steps never overlap, while
            // different operations share the session across four threads.
            runs.push_back(asio::co_spawn(asio::make_strand(pool),
                                          one_after_another(session, {"/api/x", "/api/x", "/api/x", "/api/x"}),
                                          asio::use_future));
        }
        for (auto& run : runs) EXPECT_EQ(run.get(), std::vector<std::string>(4, "1"));
        pool.join();
        // 8 operations with 4 requests each.
        EXPECT_EQ(node.count("GET", "/api/x"), 32u);
        // Each strand (each operation) goes on on the connection it opened.
        EXPECT_EQ(node.accepted_connections(), 8);
    }
    node.wait_until_idle();
    EXPECT_EQ(node.open_connections(), 0);
}

}  // namespace
}  // namespace quorvane::test
