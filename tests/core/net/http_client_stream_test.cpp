// The HTTP client's streamed bodies (a body sink instead of a held body) over real TLS on 127.0.0.1.

#include "net/http_client.hpp"

#include "support/run_awaitable.hpp"
#include "support/test_node.hpp"
#include "support/tls_test_server.hpp"

#include <gtest/gtest.h>

namespace quorvane::test {
namespace {

// What a sink was handed, and a refusal it was told to make.
struct Recorder {
    // Holds one entry per call of start, so a test can tell a sink that was never started (no
    // entry) from one started without a known length (an entry holding nullopt).
    std::vector<std::optional<std::uint64_t>> starts;
    std::vector<std::size_t> piece_sizes;
    std::string received;
    // Works only on an announced length. A body that comes without one passes start even when this
    // limit is set.
    std::optional<std::uint64_t> refuse_above;
    std::optional<std::size_t> fail_after_bytes;

    // The two lambdas hold a pointer to this Recorder, so it must stay alive and in place until
    // the request that uses the sink has finished. Returning an empty expected means carry on;
    // returning a string makes the request fail with that string as its cause.
    HttpBodySink sink() {
        return HttpBodySink{
            .start = [this](std::optional<std::uint64_t> announced) -> std::expected<void, std::string> {
                starts.push_back(announced);
                if (refuse_above && announced && *announced > *refuse_above)
                    return std::unexpected(std::string("too large"));
                return {};
            },
            .write = [this](std::string_view piece) -> std::expected<void, std::string> {
                piece_sizes.push_back(piece.size());
                received.append(piece);
                // Checked after the piece is appended, so received also holds the piece that
                // crossed the limit and the total can end a little above fail_after_bytes.
                if (fail_after_bytes && received.size() >= *fail_after_bytes)
                    return std::unexpected(std::string("disk full"));
                return {};
            }};
    }
};

class StreamTest : public ::testing::Test {
protected:
    TestCa ca;
    // Issued by ca in a member initialiser, so ca has to stay declared above it: members are built
    // in declaration order.
    TestCertificate leaf = ca.issue({.common_name = "127.0.0.1"});

    HttpClient client() const {
        auto tls = build_verified_capture_tls_config(std::make_shared<VerifiedCapture>(VerifiedCapture{ca.roots()}));
        return *new_http_client({.tls = std::move(*tls)});
    }

    // Builds a new client for each request, so nothing carries over between the cases of a loop.
    // The recorder is taken by reference because its sink writes into it while run_awaitable
    // drives the request. Without read_body_for the status plays no part in whether the body is
    // read.
    std::expected<HttpReply, HttpFailure> get(const std::string& url, Recorder& recorder,
                                              std::function<bool(std::uint16_t)> read_body_for = {}) const {
        auto http = client();
        return run_awaitable(http_send(
            http,
            {.method = "GET", .url = url, .read_body_for = std::move(read_body_for), .body_sink = recorder.sink()}));
    }
};

// Repeats the letters a to w with a period of 23: index 22 gives 'w' and index 23 gives 'a' again.
// Since 23 shares no factor with a power of two, losing or repeating a block of such a size shifts
// the letters and the comparison fails.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 23);
    return out;
}

TEST_F(StreamTest, EveryFramingReachesTheSinkWholeInPiecesAndIsNotHeld) {
    struct Case {
        NodeReply::Framing framing;
        bool announced;
    };
    const Case cases[] = {{NodeReply::Framing::Length, true},
                          {NodeReply::Framing::Chunked, false},
                          {NodeReply::Framing::UntilClose, false}};
    // 3 MiB and 17 bytes is 3145745 bytes, which is no multiple of 64 KiB. With pieces of at most
    // 64 KiB the sink needs at least 49 writes, so both the splitting and an uneven end are
    // exercised.
    const std::string body = pattern((3 << 20) + 17);
    TestNode node(leaf);
    for (const auto& c : cases) {
        node.route("GET", "/archive", NodeReply::text(200, body, "application/gzip").framed(c.framing));
        Recorder recorder;
        auto reply = get(node.url() + "/archive", recorder);
        ASSERT_TRUE(reply) << reply.error().full_text();
        EXPECT_EQ(reply->status, 200);
        EXPECT_TRUE(reply->body.empty());
        ASSERT_EQ(recorder.starts.size(), 1u);
        // Only the Length framing tells the size up front. For the other two start is still called
        // once, with nullopt.
        EXPECT_EQ(recorder.starts[0], c.announced ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
        // Compared inside EXPECT_TRUE so that a mismatch prints the framing's number and not two
        // bodies of 3 MiB.
        EXPECT_TRUE(recorder.received == body) << static_cast<int>(c.framing);
        for (auto size : recorder.piece_sizes) EXPECT_LE(size, std::size_t{64 * 1024});
        EXPECT_EQ(node.requests().back().header("Connection"), "close");
    }
}

TEST_F(StreamTest, TheSinkRefusesUnreadOrStopsTheReading) {
    TestNode node(leaf);
    const std::string body = pattern(1 << 20);
    node.route("GET", "/archive", NodeReply::text(200, body, "application/gzip"));
    const std::string url = node.url() + "/archive";

    // The limit is 1048575 and the body 1048576 bytes, so it is refused for a single byte too
    // many.
    Recorder refusing{.refuse_above = (1 << 20) - 1};
    auto refused = get(url, refusing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full_text(), "error reading reply body (" + url + "): too large");
    EXPECT_EQ(refused.error().status, 200);
    // The refusal in start came before any write, yet the failure still carries the status 200
    // that the node had answered.
    EXPECT_TRUE(refusing.piece_sizes.empty());

    // One piece of at most 64 KiB cannot reach 100 KiB, so the failure comes at the second write
    // or later, after some pieces were accepted. At most 64 KiB can be added past the limit, which
    // keeps received well below the 1 MiB body.
    Recorder failing{.fail_after_bytes = 100 * 1024};
    auto stopped = get(url, failing);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().full_text(), "error reading reply body (" + url + "): disk full");
    EXPECT_LT(failing.received.size(), body.size());
}

TEST_F(StreamTest, AStatusWhoseBodyIsNotWantedNeverReachesTheSink) {
    TestNode node(leaf);
    node.route("GET", "/archive", NodeReply::text(500, "<html>down</html>"));
    Recorder recorder;
    // The predicate answers false for 500, so the body is passed over without start being called.
    // The request itself still succeeds and hands the status to the caller.
    auto reply = get(node.url() + "/archive", recorder, [](std::uint16_t status) { return status == 200; });
    ASSERT_TRUE(reply) << reply.error().full_text();
    EXPECT_EQ(reply->status, 500);
    EXPECT_TRUE(recorder.starts.empty());
    EXPECT_TRUE(recorder.received.empty());
}

TEST_F(StreamTest, ABodyOfAnotherLengthThanAnnouncedFails) {
    struct Case {
        std::string sent;
        std::string cause;  // empty: the body is accepted
    };
    // Each reply announces 10 bytes and sends 10, 12 or 8. Both a surplus and a shortfall have to
    // fail, since a sink that had taken the bytes could not tell on its own that they are not the
    // whole body.
    const Case cases[] = {
        {"0123456789", ""},
        {"0123456789AB", "reply body longer than its Content-Length"},
        {"01234567", "reply body shorter than its Content-Length (8 of 10 bytes)"},
    };
    TlsTestServer server(leaf);
    for (const auto& c : cases) {
        // The responder refers to the row of the current pass, so it is set anew before each
        // request. The header is written by hand to let the announced length disagree with the
        // bytes sent.
        server.set_responder([&](std::string_view) {
            return "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + c.sent;
        });
        Recorder recorder;
        const std::string url = server.url() + "/archive";
        auto reply = get(url, recorder);
        if (c.cause.empty()) {
            ASSERT_TRUE(reply) << reply.error().full_text();
            EXPECT_EQ(recorder.received, c.sent);
        } else {
            ASSERT_FALSE(reply) << c.sent;
            EXPECT_EQ(reply.error().full_text(), "error reading reply body (" + url + "): " + c.cause);
        }
    }
}

}  // namespace
}  // namespace quorvane::test
