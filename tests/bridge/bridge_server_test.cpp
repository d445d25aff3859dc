// The bridge server over real loopback connections: the token file, the authentication layer and its CORS
// answers, the status route, and the rejections given before a handler runs.

#include "bridge/bridge_server.hpp"
#include "bridge/bridge_token.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>
#include <stdexcept>

#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"

namespace quorvane::test {
namespace {

// Its 24 bytes are the "24" that the HEAD test expects as content-length: 9 for {"error":, 14 for
// the quoted word, 1 for the closing brace. A change of this text has to change that number too.
constexpr std::string_view unauthorized = R"({"error":"unauthorized"})";
const std::vector<std::string> cors_fields = {"access-control-allow-origin", "cache-control"};

// Binary mode keeps line ends byte for byte, and truncation lets a test reuse one path without
// leftovers of a longer earlier text. The stream closes on return, so the text is flushed before
// the next call reads the file.
void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison, not as an exception.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// True for an empty text as well, which is why the caller checks the size beside it.
bool is_base64url(std::string_view text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string_view::npos;
}

// The result of stat goes unchecked because info starts zeroed: a missing file gives mode 0, which
// can't pass for 0600. The mask drops the file type bits and leaves the nine permission bits.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

void expect_cors(const RawReply& reply) {
    EXPECT_EQ(reply.field("access-control-allow-origin"), "*");
    EXPECT_EQ(reply.field("cache-control"), "no-store");
}

// --- the token file

class TokenFileTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer reads it; members are initialized in
    // declaration order.
    std::filesystem::path folder = make_private_folder();
    std::filesystem::path path = folder / "bridge_token";
    // Removes the whole tree, so it also clears the directory that one test puts in place of the
    // token file.
    ~TokenFileTest() override { std::filesystem::remove_all(folder); }
};

TEST_F(TokenFileTest, AFirstStartWritesFortyThreeUrlSafeCharactersOwnerOnlyAndLaterStartsReuseThem) {
    auto token = load_or_create_bridge_token(path);
    // Stops the test here on an empty result, since the lines below dereference the token.
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 43u);
    EXPECT_TRUE(is_base64url(*token));
    EXPECT_EQ(read_text(path), *token);  // no line end
    EXPECT_EQ(mode_of(path), 0600u);
    // The second load compares the optional itself with the string: an empty result counts as
    // unequal and is never dereferenced. The load below, at a path without a file, shows that the
    // token isn't a constant.
    EXPECT_EQ(load_or_create_bridge_token(path), *token);
    EXPECT_NE(load_or_create_bridge_token(folder / "other"), *token);
}

TEST_F(TokenFileTest, AnyNonBlankTextIsTheTrimmedTokenAndStaysAsWrittenWhileBlankOrBrokenTextIsReplaced) {
    struct Case {
        std::string content;
        std::optional<std::string> token;  // none: a fresh token replaces the content
    };
    // Trimming covers Unicode blanks too: U+00A0 in front and U+3000 behind are cut, while the
    // space inside "short token" stays. The byte 0xff can't occur in UTF-8, so "tok\xff" counts as
    // broken and is replaced whole, not cut down to "tok".
    const Case cases[] = {
        {"  tok\n", "tok"},        {"\u00a0short token\u3000\r\n", "short token"},
        {"   \n\t", std::nullopt}, {"", std::nullopt},
        {"tok\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write_text(path, c.content);
        auto token = load_or_create_bridge_token(path);
        ASSERT_TRUE(token);
        // A usable token leaves the file untouched, surrounding blanks included; a fresh one must
        // also be on disk, or the next start would produce another.
        if (c.token) {
            EXPECT_EQ(*token, *c.token);
            EXPECT_EQ(read_text(path), c.content);
        } else {
            EXPECT_EQ(token->size(), 43u);
            EXPECT_EQ(read_text(path), *token);
        }
    }
}

TEST_F(TokenFileTest, AnUnwritableFileIsReportedAndTheFreshTokenServesAllTheSame) {
    // A directory at the token's path makes opening it for writing fail even for root, whom
    // permission bits wouldn't stop.
    std::filesystem::create_directory(path);
    ::testing::internal::CaptureStderr();
    auto token = load_or_create_bridge_token(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cannot persist bridge token: Is a directory\n");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 43u);

    ::testing::internal::CaptureStderr();
    // The callback blocks the token path before the server loads it. Capture ends right after
    // construction, so the message must have been written by the time the constructor returns.
    BridgeHarness bridge(
        [](const std::filesystem::path& dir) { std::filesystem::create_directory(dir / "bridge_token"); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cannot persist bridge token: Is a directory\n");
    BridgeClient client(bridge.port());
    // The token never reached the disk here, so the server is probed by answers that need none: a
    // refusal and a preflight, which show that it runs with authentication in force.
    EXPECT_EQ(client.exchange(request_text("GET", "/api/v1/status", {})).status, 401u);
    EXPECT_EQ(client.exchange(request_text("OPTIONS", "/api/v1/status", {})).status, 204u);
}

TEST(BridgeServerTest, TheServerTakesTheTrimmedTokenOfAnExistingFile) {
    BridgeHarness bridge([](const std::filesystem::path& dir) { write_text(dir / "bridge_token", "  tok\n"); });
    BridgeClient client(bridge.port());
    // The client sends the bare "tok", without the blanks stored around it in the file.
    EXPECT_EQ(client.exchange(request_text("GET", "/api/v1/status", {{"Authorization", "Bearer tok"}})).body,
              R"({"locked":true,"version":"0.6"})");
    EXPECT_EQ(read_text(bridge.token_path()), "  tok\n");
}

TEST(BridgeServerTest, ATakenPortEndsTheServerWithTheBindError) {
    // Holds the port for the whole test; both attempts below reuse its number and its data folder.
    BridgeHarness first;
    auto store = new_shared_vault_store(first.data_dir() / "vault.bin");
    boost::asio::io_context io;
    auto stopped = boost::asio::co_spawn(io, serve_bridge(first.data_dir(), store, {.port = first.port()}),
                                         boost::asio::use_future);
    // Returns once the coroutine has finished, so the future is ready when it is read below. Had
    // the bind succeeded, the server would keep the loop busy and the test would hang here.
    io.run();
    const std::string bind_error = "cannot bind 127.0.0.1:" + std::to_string(first.port()) + ": Address already in use";
    EXPECT_EQ(stopped.get(), bind_error);

    // A second context, because one whose run() has returned is stopped and would need a restart.
    // This entry point hands no result back: the same bind error goes to stderr behind a prefix.
    boost::asio::io_context task_io;
    ::testing::internal::CaptureStderr();
    run_bridge_task(task_io, first.data_dir(), store, {.port = first.port()});
    task_io.run();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quorvane bridge stopped: " + bind_error + "\n");
}

// --- authentication and CORS

TEST(BridgeServerTest, APreflightIsAnsweredWithoutTokenWithExactlyTheFourHeaders) {
    BridgeHarness bridge;
    // One path has a route and the other has none; equal answers show that a preflight is settled
    // before routing.
    for (std::string_view path : {"/api/v1/lookup", "/nowhere"}) {
        BridgeClient client(bridge.port());
        auto reply = client.exchange(request_text("OPTIONS", path, {{"Access-Control-Request-Method", "POST"}}));
        EXPECT_EQ(reply.status, 204u);
        // Compares the complete list in order, so an extra header such as content-length fails the
        // test as surely as a missing one.
        EXPECT_EQ(reply.fields, (HeaderList{{"access-control-allow-origin", "*"},
                                            {"cache-control", "no-store"},
                                            {"access-control-allow-methods", "GET, POST, OPTIONS"},
                                            {"access-control-allow-headers", "Authorization, Content-Type"}}));
        EXPECT_EQ(reply.body, "");
    }
}

TEST(BridgeServerTest, EveryAuthorizationButTheExactBearerTokenIsRefusedWithoutCorsAndWithoutTheStoreLock) {
    BridgeHarness bridge;
    const std::string token = bridge.token();
    std::string last_changed = token;
    // Swaps the last character for another of the same alphabet, so length and form stay right and
    // only a comparison that reaches the final byte can tell the two apart.
    last_changed.back() = last_changed.back() == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        HeaderList fields;
    };
    // The match is on exact bytes: even the scheme's letter case counts, although HTTP treats
    // scheme names as case-insensitive. With two Authorization fields, a right token in the second
    // doesn't make up for a wrong first. The non-ASCII case keeps 42 right characters and ends in
    // a two-byte UTF-8 letter.
    const Case cases[] = {
        {"missing", {}},
        {"lower-case scheme", {{"Authorization", "bearer " + token}}},
        {"two spaces", {{"Authorization", "Bearer  " + token}}},
        {"trailing space", {{"Authorization", "Bearer " + token + " "}}},
        {"trailing tab", {{"Authorization", "Bearer " + token + "\t"}}},
        {"non-ASCII byte", {{"Authorization", "Bearer " + token.substr(0, 42) + "\xc3\xa9"}}},
        {"first wrong, second right", {{"Authorization", "Bearer wrong"}, {"Authorization", "Bearer " + token}}},
        {"one byte short", {{"Authorization", "Bearer " + token.substr(0, 42)}}},
        {"last byte differs", {{"Authorization", "Bearer " + last_changed}}},
        {"other scheme", {{"Authorization", "Basic " + token}}},
        {"scheme only", {{"Authorization", "Bearer"}}},
    };
    // The lock stays taken here: a refusal that waited for it would never come.
    auto held = bridge.store()->lock();
    ASSERT_TRUE(held);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeClient client(bridge.port());
        auto reply = client.exchange(request_text("GET", "/api/v1/status", c.fields));
        EXPECT_EQ(reply.status, 401u);
        EXPECT_EQ(reply.body, unauthorized);
        // The full list of names proves the absence of the CORS headers, so a web page's script
        // can't read the refusal.
        EXPECT_EQ(reply.field_names(), (std::vector<std::string>{"content-type", "content-length"}));
        EXPECT_EQ(reply.field("content-type"), "application/json");
    }
}

TEST(BridgeServerTest, EveryAcceptedAnswerCarriesTheTwoCorsHeaders) {
    BridgeHarness bridge;
    struct Case {
        const char* method;
        const char* path;
        unsigned status;
    };
    // The query plays no part in choosing the route, but a trailing slash makes another path,
    // hence 404. A known path with the wrong method gives 405, and methods are case-sensitive, so
    // "get" is wrong as well.
    const Case cases[] = {
        {"GET", "/api/v1/status", 200}, {"GET", "/api/v1/status?x=1", 200}, {"GET", "/api/v1/status/", 404},
        {"GET", "/api/v1/nope", 404},   {"POST", "/api/v1/sites/", 404},    {"POST", "/api/v1/status", 405},
        {"GET", "/api/v1/lookup", 405}, {"get", "/api/v1/status", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        BridgeClient client(bridge.port());
        auto reply = client.exchange(request_text(c.method, c.path, {{"Authorization", bridge.bearer()}}));
        EXPECT_EQ(reply.status, c.status);
        expect_cors(reply);
        if (c.status != 200) {
            EXPECT_EQ(reply.body, "");
        }
    }
}

TEST(BridgeServerTest, ARequestAnsweredBeforeItsBodyClosesTheConnectionAndOneReadKeepsItOpen) {
    BridgeHarness bridge;
    BridgeClient refused(bridge.port());
    // Announces 10 body bytes and sends none. The server refuses on the head alone; if it kept the
    // connection, those bytes, arriving later, would be taken for the start of the next request.
    auto reply = refused.exchange("POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(reply.status, 401u);
    EXPECT_TRUE(refused.closed_by_server());

    // Seeding leaves the vault unlocked with no records, so a lookup that gets through answers
    // "[]".
    bridge.seed({});
    BridgeClient kept(bridge.port());
    const std::string lookup = request_text("POST", "/api/v1/lookup",
                                            {{"Authorization", bridge.bearer()}, {"Content-Type", "application/json"}},
                                            R"({"origin":"https://a.example"})");
    // Repeats succeed only if each body was consumed to its last byte and the connection stayed
    // open.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kept.exchange(lookup).body, "[]");
}

TEST(BridgeServerTest, AnAnswerToHeadHasNoBodyWhateverItsStatusSoTheNextAnswerOnTheConnectionReadsWhole) {
    BridgeHarness bridge;
    struct Case {
        const char* name;
        HeaderList fields;
        const char* path;
        unsigned status;
        const char* length;  // what a GET would get
    };
    // HEAD isn't treated as GET: the status path answers it with 405. The length still describes
    // the body that is held back, 24 bytes for the refusal and 0 for the two empty answers.
    const Case cases[] = {
        {"refused", {}, "/api/v1/status", 401, "24"},
        {"a path served by GET alone", {{"Authorization", bridge.bearer()}}, "/api/v1/status", 405, "0"},
        {"an unknown path", {{"Authorization", bridge.bearer()}}, "/nowhere", 404, "0"},
    };
    const std::string status = request_text("GET", "/api/v1/status", {{"Authorization", bridge.bearer()}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeClient client(bridge.port());
        auto head = client.exchange(request_text("HEAD", c.path, c.fields));
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.field("content-length"), c.length);
        // Had body bytes followed the HEAD answer, they would stand in front of this reply and
        // spoil its status line.
        auto next = client.exchange(status);
        EXPECT_EQ(next.status, 200u);
        EXPECT_EQ(next.body, R"({"locked":true,"version":"0.6"})");
    }
}

// --- the status route

TEST(BridgeServerTest, TheStatusFollowsTheRealVaultAndABrokenLockAnswersBusy) {
    BridgeHarness bridge;
    EXPECT_EQ(bridge.get("/api/v1/status").body, R"({"locked":true,"version":"0.6"})");
    bridge.seed({});
    auto unlocked = bridge.get("/api/v1/status");
    EXPECT_EQ(unlocked.status, 200u);
    EXPECT_EQ(unlocked.field("content-type"), "application/json");
    EXPECT_EQ(unlocked.body, R"({"locked":false,"version":"0.6"})");
    expect_cors(unlocked);
    // This locks the vault, which the status then reports. It differs from store()->lock() below,
    // which takes the guard that serializes access to the store.
    bridge.lock();
    EXPECT_EQ(bridge.get("/api/v1/status").body, R"({"locked":true,"version":"0.6"})");

    try {
        // The guard has to live inside the try block, so that it is destroyed while the exception
        // unwinds. That marks the lock as broken, and the next request gets an error instead of
        // the vault's state.
        auto guard = bridge.store()->lock();
        throw std::runtime_error("a holder fails inside");
    } catch (const std::runtime_error&) {
    }
    auto busy = bridge.get("/api/v1/status");
    EXPECT_EQ(busy.status, 500u);
    EXPECT_EQ(busy.body, R"({"error":"vault is busy"})");
    // The request passed authentication, so even this 500 carries the CORS headers, unlike a 401.
    expect_cors(busy);
}

// The status answers on its connection's loop while a lookup on the same loop (the server has one) waits
// for the store: the lookup's work runs on a worker, and answers once the store is free.
TEST(BridgeServerTest, TheStatusIsAnsweredWhileALookupOnTheSameLoopWaitsForTheStore) {
    // A single thread is essential: with more, the lookup could block one of them while another
    // answered the status, and the test would pass without proving anything.
    BridgeHarness bridge({}, BridgeEndpoint{.threads = 1});
    bridge.seed({});
    // Two connections are needed, since answers on one connection come in request order and the
    // status would queue behind the lookup.
    BridgeClient lookup(bridge.port()), status(bridge.port());
    {
        // The inner block bounds this guard. It must be released before the lookup's reply is
        // read, or that read would wait for a store this very thread holds.
        auto held = bridge.store()->lock();
        lookup.send(request_text("POST", "/api/v1/lookup",
                                 {{"Authorization", bridge.bearer()}, {"Content-Type", "application/json"}},
                                 R"({"origin":"https://a.example"})"));
        auto answer = status.exchange(request_text("GET", "/api/v1/status", {{"Authorization", bridge.bearer()}}));
        EXPECT_EQ(answer.body, R"({"locked":false,"version":"0.6"})");
    }
    auto found = lookup.read_reply();
    EXPECT_EQ(found.status, 200u);
    EXPECT_EQ(found.body, "[]");
}

// --- rejections before a handler runs

TEST(BridgeServerTest, EachPathHasTheBodyLimitOfItsJsonReading) {
    // The limits are 128 KiB, 16 KiB and 2 MiB. The size tests below spell out the 2 MiB of the
    // lookup path as 2097152 and 2097153, so a new limit there has to be carried over to them.
    EXPECT_EQ(bridge_body_limit("/api/v1/sites"), 131072u);
    EXPECT_EQ(bridge_body_limit("/api/v1/password-update"), 131072u);
    EXPECT_EQ(bridge_body_limit("/api/v1/authenticators"), 16384u);
    EXPECT_EQ(bridge_body_limit("/api/v1/generated-password"), 16384u);
    EXPECT_EQ(bridge_body_limit("/api/v1/lookup"), 2097152u);
    EXPECT_EQ(bridge_body_limit("/api/v1/credentials"), 2097152u);
}

// Builds a valid lookup of exactly size bytes by filling an unknown member, which the reader
// skips. The opening text takes 37 bytes and the ending 2, so size 40 leaves one 'x'. A size below
// 39 would wrap the unsigned subtraction and make the string constructor throw.
std::string lookup_body_of_size(std::size_t size) {
    std::string body = R"({"origin":"https://a.example","pad":")";
    body += std::string(size - body.size() - 2, 'x');
    body += "\"}";
    return body;
}

TEST(BridgeServerTest, ABodyAtTheLimitIsReadAndOneByteMoreIsRefused) {
    BridgeHarness bridge;
    bridge.seed({});
    auto at_limit = bridge.post("/api/v1/lookup", lookup_body_of_size(2097152));
    EXPECT_EQ(at_limit.status, 200u);
    EXPECT_EQ(at_limit.body, "[]");

    const std::string too_large = "Failed to buffer the request body: length limit exceeded";
    // Announced by its length: refused on the head, the body is never sent.
    BridgeClient announced(bridge.port());
    auto by_length = announced.exchange("POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\nAuthorization: " + bridge.bearer() +
                                        "\r\nContent-Type: application/json\r\nContent-Length: 2097153\r\n\r\n");
    EXPECT_EQ(by_length.status, 413u);
    EXPECT_EQ(by_length.body, too_large);
    EXPECT_EQ(by_length.field("content-type"), "text/plain; charset=utf-8");
    expect_cors(by_length);
    EXPECT_TRUE(announced.closed_by_server());

    // Sent in chunks: refused once the chunks pass the limit.
    BridgeClient chunked(bridge.port());
    // Valid JSON apart from its size, so nothing but the limit can cause the refusal.
    std::string body = lookup_body_of_size(2097153);
    std::string request = "POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\nAuthorization: " + bridge.bearer() +
                          "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size_line[32];
    // Chunk sizes are written in hexadecimal: 2097153 becomes "200001". The whole body travels as
    // one chunk, and the zero-sized chunk then ends the request.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", body.size());
    request += size_line + body + "\r\n0\r\n\r\n";
    auto by_chunks = chunked.exchange(request);
    EXPECT_EQ(by_chunks.status, 413u);
    EXPECT_EQ(by_chunks.body, too_large);
}

// After its first request a connection reads into room of its own; requests smaller, as large and larger
// than that room, a body at the route's limit, and two requests sent in one piece all arrive whole.
TEST(BridgeServerTest, OneConnectionReadsEveryRequestWholeWhateverItsSizeAndHowItArrives) {
    BridgeHarness bridge;
    bridge.seed({});
    BridgeClient client(bridge.port());
    auto lookup = [&](std::size_t body_size) {
        return request_text("POST", "/api/v1/lookup",
                            {{"Authorization", bridge.bearer()}, {"Content-Type", "application/json"}},
                            lookup_body_of_size(body_size));
    };
    const std::string status = request_text("GET", "/api/v1/status", {{"Authorization", bridge.bearer()}});
    // A status request follows each lookup on the same connection: a body byte left unread, or one
    // read too many, would garble it. The smallest size, 40, is just above the 39 bytes the lookup
    // body needs.
    for (std::size_t body_size : {40u, 700u, 1023u, 1024u, 1025u, 4096u, 100000u, 2097152u}) {
        SCOPED_TRACE(body_size);
        EXPECT_EQ(client.exchange(lookup(body_size)).body, "[]");
        EXPECT_EQ(client.exchange(status).body, R"({"locked":false,"version":"0.6"})");
    }
    // The first read may already hold the start of the second request, so bytes beyond the first
    // body must be kept for it. The replies come back in the order sent.
    client.send(lookup(1500) + status);
    EXPECT_EQ(client.read_reply().body, "[]");
    EXPECT_EQ(client.read_reply().body, R"({"locked":false,"version":"0.6"})");
    EXPECT_EQ(client.exchange(status).status, 200u);
}

TEST(BridgeServerTest, BodiesThatAreNotTheRecordAreRefusedWithTheReadersMessage) {
    BridgeHarness bridge;
    bridge.seed({});
    struct Case {
        const char* path;
        std::string content_type;
        std::string body;
        unsigned status;
        std::string text;
    };
    // Three kinds of refusal: 415 for the media type, 400 for text that isn't JSON, 422 for JSON
    // that doesn't fit the record. The messages are compared whole, so their wording is part of
    // the contract.
    const std::string parse = "Failed to parse the request body as JSON: ";
    const std::string fit = "Failed to deserialize the JSON body into the target type: ";
    const std::string media = "Expected request with `Content-Type: application/json`";
    // Columns count the bytes read up to the error: {"origin": takes 10, so the 5 stands at column
    // 11, and empty input gives column 0. A record may also come as an array in field order, hence
    // the length error for [] and the path [2] in a later case. 9223372036854775808 is 2^63, one
    // above the largest i64. Parameters and a +json suffix are accepted as JSON media types;
    // application/jsonx isn't.
    const Case cases[] = {
        {"/api/v1/lookup", "text/plain", R"({"origin":"x"})", 415, media},
        {"/api/v1/lookup", "", R"({"origin":"x"})", 415, media},
        {"/api/v1/lookup", "application/jsonx", R"({"origin":"x"})", 415, media},
        {"/api/v1/lookup", "application/json", R"({"origin":5})", 422,
         fit + "origin: invalid type: integer `5`, expected a string at line 1 column 11"},
        {"/api/v1/lookup", "application/json", R"({"origin":"a","origin":"b"})", 422,
         fit + "duplicate field `origin` at line 1 column 22"},
        {"/api/v1/lookup", "application/json", "[]", 422,
         fit + "invalid length 0, expected struct LookupRequest with 1 element at line 1 column 2"},
        {"/api/v1/lookup", "application/json", "\"x\"", 422,
         fit + "invalid type: string \"x\", expected struct LookupRequest at line 1 column 3"},
        {"/api/v1/lookup", "application/json", R"({"origin":)", 400,
         parse + "origin: EOF while parsing a value at line 1 column 10"},
        {"/api/v1/lookup", "application/json", R"({"origin":"x"} x)", 400,
         parse + "trailing characters at line 1 column 16"},
        {"/api/v1/lookup", "application/json", "", 400, parse + "EOF while parsing a value at line 1 column 0"},
        {"/api/v1/credentials", "application/json", R"({"profile_id":"p","kind":"Entry","record_id":1})", 422,
         fit + "kind: unknown variant `Entry`, expected one of `entry`, `personal`, `site` at line 1 column 32"},
        {"/api/v1/credentials", "application/json", R"({"profile_id":"p","kind":"site","record_id":"7"})", 422,
         fit + "record_id: invalid type: string \"7\", expected i64 at line 1 column 47"},
        {"/api/v1/credentials", "application/json; charset=utf-8", R"(["p","site",9223372036854775808])", 422,
         fit + "[2]: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
        {"/api/v1/credentials", "application/vnd.api+json", R"({"profile_id":"p","kind":"site"})", 422,
         fit + "missing field `record_id` at line 1 column 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        HeaderList fields{{"Authorization", bridge.bearer()}};
        // An empty content type stands for a request without the header, not for a header with an
        // empty value.
        if (!c.content_type.empty()) fields.emplace_back("Content-Type", c.content_type);
        BridgeClient client(bridge.port());
        auto reply = client.exchange(request_text("POST", c.path, fields, c.body));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.text);
        EXPECT_EQ(reply.field("content-type"), "text/plain; charset=utf-8");
        expect_cors(reply);
    }
}

TEST(BridgeServerTest, DeeplyNestedUnknownMembersAreSkippedWithoutRecursion) {
    BridgeHarness bridge;
    bridge.seed({});
    // Two million brackets plus 35 other bytes stay below the limit of 2097152, so the body
    // reaches the reader. One call per level would exhaust the stack at this depth.
    const std::size_t depth = 1000000;
    auto closed = bridge.post("/api/v1/lookup", R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
                                                    R"(,"origin":"https://a.example"})");
    EXPECT_EQ(closed.status, 200u);
    EXPECT_EQ(closed.body, "[]");

    // The brackets never close, so this is broken JSON and a 400. The column is the whole length:
    // 5 bytes of {"x": plus 1500000 brackets.
    auto open = bridge.post("/api/v1/lookup", R"({"x":)" + std::string(1500000, '['));
    EXPECT_EQ(open.status, 400u);
    EXPECT_EQ(open.body,
              "Failed to parse the request body as JSON: x: EOF while parsing a list at line 1 column 1500005");

    // Here the nesting isn't in a skipped member: the outer array is read as the record, and its
    // first element is an array where a string belongs. That mismatch gives 422 before the missing
    // ends can matter.
    auto brackets = bridge.post("/api/v1/lookup", std::string(2097152, '['));
    EXPECT_EQ(brackets.status, 422u);
    // Shows that the server still answers after all three bodies.
    EXPECT_EQ(bridge.get("/api/v1/status").status, 200u);
}

}  // namespace
}  // namespace quorvane::test
