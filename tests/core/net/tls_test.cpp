/*
 * Tests the TLS layer against local servers, from reading a server address to judging the
 * certificate it presents. One group captures a fingerprint with no demands on the certificate and
 * then requires exactly that fingerprint on later connections, checking that the server receives
 * no application data. Another makes the connection fail at successive stages and compares the
 * error texts. The rest call the verifier, the URL and server name parsers and the error formatter
 * directly, without a network. Fingerprints are 64 lowercase hex digits of SHA-256 over the DER
 * certificate, checked against the openssl command line.
 */
#include "net/tls.hpp"
#include "net/tls_context.hpp"

#include "support/certificate_factory.hpp"
#include "support/command_output.hpp"
#include "support/error_text.hpp"
#include "support/run_awaitable.hpp"
#include "support/tls_test_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvane {
namespace {

using test::error_text;
using test::run_awaitable;
using test::TlsTestServer;
using namespace std::chrono_literals;

// Leaves the slot's lock poisoned: the exception is thrown while the guard is held, so the guard
// is released during unwinding. The catch swallows the exception, and what remains is a slot whose
// later lock attempts report "lock poisoned".
void poison(const auto& slot) {
    try {
        // Has to be a named variable. A temporary would release the lock at the end of this
        // statement, before the throw, and the slot would stay usable.
        auto guard = slot->lock();
        throw std::runtime_error("a holder failed inside");
    } catch (const std::runtime_error&) {
    }
}

// The fingerprint as the openssl command line computes it: `openssl x509 -outform der | sha256sum`.
std::string fingerprint_by_openssl_tool(const test::TestCertificate& certificate) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    auto path = std::filesystem::temp_directory_path() / ("quorvane-cert-" + std::to_string(::getpid()) + ".pem");
    std::ofstream(path) << certificate.certificate_pem;
    std::string command = "openssl x509 -in " + path.string() + " -outform der | sha256sum";
    // The output of sha256sum goes on after the digest with a file name column, so only the first
    // 64 characters, the hex digits, are kept.
    std::string output = test::command_output(command).substr(0, 64);
    std::filesystem::remove(path);
    return output;
}

TEST(CaptureServerFingerprint, RecordsAnyCertificateWithoutSendingData) {
    test::TestCa ca;
    // Certificates that an ordinary check would turn down for their issuer, their dates or their
    // name. Capturing has to record each of them, because it serves to learn the fingerprint and
    // not to judge it.
    const std::vector<std::pair<std::string, test::TestCertificate>> certificates = {
        {"self-signed", test::make_self_signed()},
        {"expired", test::make_expired()},
        {"wrong name", ca.issue({.common_name = "elsewhere.example", .alt_names = {{"DNS:elsewhere.example"}}})},
    };
    for (const auto& [name, certificate] : certificates) {
        SCOPED_TRACE(name);
        TlsTestServer server(certificate);
        auto fingerprint = run_awaitable(capture_server_fingerprint(server.url()));
        ASSERT_TRUE(fingerprint) << error_text(fingerprint);
        EXPECT_EQ(*fingerprint, fingerprint_by_openssl_tool(certificate));
        EXPECT_EQ(fingerprint->size(), 64u);
        // The server's counters are read after it has seen the connection, since the client's call
        // can return before the server is done with its side.
        server.wait_for_connections(1);
        EXPECT_EQ(server.handshakes(), 1);
        EXPECT_EQ(server.application_bytes(), 0u);
        EXPECT_EQ(server.server_names(), std::vector<std::string>{""});  // no SNI for an address
    }
}

TEST(VerifyPinnedCertificate, PassesOnlyForTheExactPinnedFingerprint) {
    auto pinned = test::make_self_signed();
    auto other = test::make_self_signed();
    TlsTestServer server(pinned);
    auto fingerprint = run_awaitable(capture_server_fingerprint(server.url()));
    ASSERT_TRUE(fingerprint);

    auto passed = run_awaitable(verify_pinned_certificate(server.url(), *fingerprint));
    EXPECT_TRUE(passed) << error_text(passed);

    std::string upper = *fingerprint;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The second value is the right fingerprint in upper case. It is refused as well, so the
    // comparison is exact and a saved fingerprint has to keep its lower case.
    for (const auto& expected : {other.fingerprint(), upper}) {
        auto refused = run_awaitable(verify_pinned_certificate(server.url(), expected));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().text().starts_with("tls handshake failed: ")) << refused.error().text();
        EXPECT_NE(refused.error().text().find("server fingerprint mismatch"), std::string::npos)
            << refused.error().text();
    }

    // The address stays the same while the certificate changes, so the fingerprint that passed
    // above must now be refused.
    server.set_certificate(other);
    EXPECT_FALSE(run_awaitable(verify_pinned_certificate(server.url(), *fingerprint)));
    // Five connections were made: one to capture, one that passed, two refused in the loop and one
    // after the certificate was changed. None of them, the accepted one included, sent application
    // data.
    server.wait_for_connections(5);
    EXPECT_EQ(server.application_bytes(), 0u);
}

// Runs each address through both the pinned check and the capture, which must fail with the same
// text. The rows follow the course of a connection: URL, host and port, server name, TCP connect,
// handshake.
TEST(TlsConnect, FailuresGiveTheirTexts) {
    auto certificate = test::make_self_signed();
    TlsTestServer plain(certificate, TlsTestServer::Mode::PlainText);
    TlsTestServer silent(certificate, TlsTestServer::Mode::SilentTcp);
    const std::string closed = "https://127.0.0.1:" + std::to_string(test::closed_port());
    struct Case {
        std::string url;
        std::string text_prefix;
        // Rows that leave this out get 60 seconds, long enough that their own error comes first.
        // The silent server never answers, so its row sets 300 ms, and that value shows up in the
        // expected text.
        std::chrono::milliseconds limit = 60s;  // reached only by the silent server
    };
    const std::vector<Case> cases = {
        {"not a url", "invalid server url: relative URL without a base"},
        {"https://", "invalid server url: empty host"},
        {"ssh://jump.example", "invalid server url: missing port"},
        {"ldap://ho%20st:389", "invalid server url: invalid dns name"},
        {closed, "cannot connect: "},
        {plain.url(), "tls handshake failed: wrong version number (SSL routines)"},
        {silent.url(), "tls handshake failed: timed out (300 ms)", 300ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The fingerprint belongs to the certificate both test servers were given, so a mismatch
        // cannot be the reason for a failure here.
        auto outcome = run_awaitable(verify_pinned_certificate(c.url, certificate.fingerprint(), {c.limit}));
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().text().starts_with(c.text_prefix)) << outcome.error().text();
        auto captured = run_awaitable(capture_server_fingerprint(c.url, {c.limit}));
        ASSERT_FALSE(captured);
        EXPECT_TRUE(captured.error().text().starts_with(c.text_prefix)) << captured.error().text();
    }
}

TEST(TlsConnect, PoisonedCaptureSlotFailsTheHandshake) {
    TlsTestServer server(test::make_self_signed());
    // A verifier without an expected fingerprint accepts any certificate, which leaves the
    // poisoned slot as the one cause for the handshake to fail. The configuration shares this
    // verifier, so the poisoned slot is the one the handshake meets.
    auto verifier = std::make_shared<FingerprintVerifier>();
    poison(verifier->captured);
    auto config = build_tls_config(verifier);
    ASSERT_TRUE(config);
    auto outcome = run_awaitable(tls_connect(*config, "127.0.0.1", server.port()));
    EXPECT_EQ(error_text(outcome), "tls handshake failed: lock poisoned");
}

// What a node sends holds secrets: every configuration has OpenSSL wipe a record's plaintext once read.
TEST(TlsConfigs, EveryConfigurationCleansesReceivedPlaintext) {
    std::vector<std::pair<const char*, std::expected<TlsConfig, TlsError>>> configs;
    configs.emplace_back("pinned", build_tls_config(std::make_shared<FingerprintVerifier>()));
    configs.emplace_back("reader", build_reader_tls_config(std::make_shared<CertificateVerifier>()));
    configs.emplace_back("verified",
                         build_verified_capture_tls_config(std::make_shared<VerifiedCapture>(VerifiedCapture{})));
    for (auto& [name, config] : configs) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(config);
        // Reads the option bits back from the finished OpenSSL context, so the test covers what a
        // connection would really use. A configuration added to the program needs its own row
        // above to be covered.
        const std::uint64_t options = SSL_CTX_get_options((*config)->context.native_handle());
        EXPECT_NE(options & SSL_OP_CLEANSE_PLAINTEXT, 0u);
    }
}

TEST(VerifyFingerprint, AcceptsAndRecordsOnlyAnEqualFingerprint) {
    // An expired certificate shows that the dates play no part when only the fingerprint is
    // compared.
    auto certificate = test::make_expired();
    FingerprintVerifier any;
    EXPECT_TRUE(verify_fingerprint(any, certificate.der));
    // It takes two dereferences to get from the result of lock() to the stored value, which is
    // compared with a string here and tested for being empty further down.
    EXPECT_EQ(**any.captured->lock(), certificate.fingerprint());

    FingerprintVerifier pinned{certificate.fingerprint()};
    EXPECT_TRUE(verify_fingerprint(pinned, certificate.der));

    FingerprintVerifier other{test::make_self_signed().fingerprint()};
    EXPECT_EQ(verify_fingerprint(other, certificate.der).error(), "server fingerprint mismatch");
    // A refused certificate leaves the slot empty, so a fingerprint found there belongs to a
    // certificate that was accepted.
    EXPECT_FALSE(**other.captured->lock());

    // This verifier accepted the same certificate above, so the failure comes from the lock alone.
    // A fingerprint that cannot be recorded counts as a failed check.
    poison(any.captured);
    EXPECT_EQ(verify_fingerprint(any, certificate.der).error(), "lock poisoned");
}

TEST(ParseServerUrl, HostAndPortWithSchemeDefaults) {
    struct Case {
        std::string url;
        std::string host;
        // What parse_server_url gives: the port in the URL, or else the default of its scheme,
        // such as 21 for ftp.
        std::uint16_t server_port;
        std::uint16_t resource_port;
    };
    const std::vector<Case> cases = {
        {"https://node.example", "node.example", 443, 443},
        {"https://node.example:8443/api?x#y", "node.example", 8443, 8443},
        {"HTTPS://Node.Example:443", "node.example", 443, 443},
        {"http://h", "h", 80, 443},
        {"http://h:80", "h", 80, 443},
        {"ws://h", "h", 80, 443},
        {"wss://h", "h", 443, 443},
        {"ftp://h", "h", 21, 443},
        {"https://[::1]:8443", "[::1]", 8443, 8443},
        {"https://0x7f.1", "127.0.0.1", 443, 443},
        {"https://bücher.de", "xn--bcher-kva.de", 443, 443},
        {"ldap://h:389", "h", 389, 389},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto server = parse_server_url(c.url);
        ASSERT_TRUE(server) << error_text(server);
        // The host comes out normalised: lower case, international names in their xn-- form, IPv6
        // in brackets. In "0x7f.1" the first part is 127 and the last part fills the remaining
        // three bytes, giving 127.0.0.1.
        EXPECT_EQ(server->host, c.host);
        EXPECT_EQ(server->port, c.server_port);
        auto resource = parse_resource_url(c.url);
        ASSERT_TRUE(resource) << error_text(resource);
        EXPECT_EQ(resource->port, c.resource_port);
    }
    // ssh has no default port here, so the server form fails without one, while the resource form
    // falls back to 443 in the next line.
    EXPECT_EQ(error_text(parse_server_url("ssh://h")), "invalid server url: missing port");
    EXPECT_EQ(parse_resource_url("ssh://h")->port, 443);
    EXPECT_EQ(error_text(parse_resource_url("file:///etc/hosts")), "invalid server url: missing host");
    EXPECT_EQ(error_text(parse_resource_url("https://h:99999")), "invalid server url: invalid port number");
}

// Turns a URL host into the name used for TLS. An IPv6 address loses its brackets, an underscore
// and a trailing dot are kept, and text that is neither an address nor a valid DNS name is
// refused. "1.2.3" is neither of them, and 300 letters exceed the length limits of DNS.
TEST(TlsServerName, DnsNamesAndAddresses) {
    struct Case {
        std::string host;
        std::string name;  // empty: refused
        bool is_ip;
    };
    const std::vector<Case> cases = {
        {"node.example", "node.example", false},
        {"localhost", "localhost", false},
        {"a_b.example.", "a_b.example.", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"[::1]", "::1", true},
        {"[2001:db8::1]", "2001:db8::1", true},
        {"::1", "::1", true},
        {"ho%20st", "", false},
        {"-x.example", "", false},
        {"1.2.3", "", false},
        {"[node]", "", false},
        {"", "", false},
        {std::string(300, 'a'), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto name = tls_server_name(c.host);
        if (c.name.empty()) {
            EXPECT_EQ(error_text(name), "invalid server url: invalid dns name");
            continue;
        }
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text, c.name);
        EXPECT_EQ(name->is_ip_address, c.is_ip);
    }
}

// The prefix comes from the kind of error and the rest from the caller; two kinds have a fixed
// text and take no detail. The mismatch text here differs from the verifier's "server fingerprint
// mismatch", which reaches the user inside a handshake failure.
TEST(TlsError, Texts) {
    const std::vector<std::pair<TlsError, std::string>> cases = {
        {TlsError::invalid_url("missing host"), "invalid server url: missing host"},
        {TlsError::connect("Connection refused"), "cannot connect: Connection refused"},
        {TlsError::handshake("lock poisoned"), "tls handshake failed: lock poisoned"},
        {TlsError::no_certificate(), "server certificate not received"},
        {TlsError::parse_certificate("invalid certificate time"), "cannot parse certificate: invalid certificate time"},
        {TlsError::fingerprint_mismatch(), "server fingerprint does not match the saved one"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(tls_error_text(error), text);
}

}  // namespace
}  // namespace quorvane
