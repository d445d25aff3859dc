/*
 * Runs certificate recovery against a real TLS server on loopback. Inspection connects, lets the
 * trusted roots judge the certificate and returns a proposal; confirmation compares the profile
 * with what was seen, connects again and accepts only the proposed fingerprint. Connection and
 * request counts show how far an attempt got: refused before connecting, stopped in the handshake,
 * or answered over HTTP. The remaining tests cover the layers below, namely the capture client,
 * the root bundle reader and the error texts.
 */
#include "sync/certificate_trust.hpp"

#include "net/cert.hpp"
#include "sync/certificate_trust_transport.hpp"

#include "support/certificate_factory.hpp"
#include "support/error_text.hpp"
#include "support/run_awaitable.hpp"
#include "support/tls_test_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvane {
namespace {

using test::at;
using test::error_text;
using test::run_awaitable;
using test::TlsTestServer;
using namespace std::chrono_literals;

// A pin that is not the server's own, so inspection is seen to work while the saved fingerprint is
// out of date.
const std::string saved = std::string(64, 'a');

// Only the address and the pin vary between tests; passing nullopt gives a profile that was never
// pinned.
Profile remote_profile(std::string server_url, std::optional<std::string> fingerprint = saved) {
    return Profile{.id = "p1",
                   .name = "node",
                   .server_url = std::move(server_url),
                   .username = "u",
                   .fingerprint = std::move(fingerprint),
                   .token = "t",
                   .password = "pw",
                   .kind = ProfileKind::remote};
}

// A node whose certificate chains to the test CA and names 127.0.0.1; it answers 404 to everything.
struct TrustFixture : ::testing::Test {
    // Members are built in the order they are declared: the CA has to exist before it issues the
    // leaf, and the leaf before the server presents it.
    test::TestCa ca;
    test::TestCertificate leaf = issue_for_loopback();
    TlsTestServer server{leaf};
    CertificateTrust trust{ca.roots(), 60s};  // a limit that no test reaches

    TrustFixture() {
        server.set_responder([](std::string_view) { return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"; });
    }
    // The common name may vary while the address stays valid, which gives a different certificate
    // that still passes verification. The dates are fixed because the proposal's JSON repeats
    // them.
    test::TestCertificate issue_for_loopback(std::string common_name = "node.test") {
        return ca.issue({.common_name = std::move(common_name),
                         .alt_names = {{"IP:127.0.0.1"}},
                         .not_before = at(2024, 1, 1),
                         .not_after = at(2090, 1, 1)});
    }
};

TEST_F(TrustFixture, InspectionProposesTheCertificateAtHealth) {
    // The path, query and fragment must not reach the health request, while the proposal has to
    // repeat the stored address in full.
    auto profile = remote_profile(server.url() + "/prefix/api?x=1#top");
    auto proposal = run_awaitable(trust.inspect_certificate(profile));
    ASSERT_TRUE(proposal) << error_text(proposal);

    // A second capture by another route cross-checks the fingerprint. It opens a connection but
    // sends no HTTP request, hence two connections and one request below.
    auto captured = run_awaitable(capture_server_fingerprint(server.url()));
    ASSERT_TRUE(captured);
    EXPECT_EQ(proposal->fingerprint, *captured);
    // Keys come out in alphabetical order. The saved and the presented fingerprint are both
    // included, so the two can be compared.
    EXPECT_EQ(certificate_proposal_to_json(*proposal).dump(),
              R"({"common_name":"node.test","fingerprint":")" + leaf.fingerprint() +
                  R"(","profile_id":"p1","saved_fingerprint":")" + saved + R"(","server_url":")" + profile.server_url +
                  R"(","valid_from":"2024-01-01T00:00:00+00:00","valid_until":"2090-01-01T00:00:00+00:00"})");

    server.wait_for_connections(2);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The Host header has to carry the port, as it is not the default one for HTTPS.
    EXPECT_TRUE(
        requests[0].starts_with("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"))
        << requests[0];
}

TEST_F(TrustFixture, AnyReplyStatusYieldsAProposal) {
    auto profile = remote_profile(server.url());
    // The certificate arrives in the handshake, so the status has no say in the result. These
    // replies have neither a body nor a length; the head alone is enough.
    for (std::string reply : {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 500 Internal Server Error\r\n\r\n",
                              "HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1:1/elsewhere\r\n\r\n"}) {
        SCOPED_TRACE(reply);
        server.set_responder([reply](std::string_view) { return reply; });
        auto proposal = run_awaitable(trust.inspect_certificate(profile));
        ASSERT_TRUE(proposal) << error_text(proposal);
        EXPECT_EQ(proposal->fingerprint, leaf.fingerprint());
    }
    server.wait_for_connections(3);
    EXPECT_EQ(server.requests().size(), 3u);  // the redirect was not followed
}

TEST_F(TrustFixture, CertificatesTheRootsDoNotVouchForAreRefused) {
    // The second and third certificates come from the trusted CA and differ in one respect each,
    // the dates or the name. The self-signed one has no trusted issuer.
    const std::vector<std::pair<std::string, test::TestCertificate>> certificates = {
        {"self-signed", test::make_self_signed()},
        {"expired",
         ca.issue({.alt_names = {{"IP:127.0.0.1"}}, .not_before = at(2020, 1, 1), .not_after = at(2021, 1, 1)})},
        {"wrong name", ca.issue({.common_name = "other.example", .alt_names = {{"DNS:other.example"}}})},
    };
    auto profile = remote_profile(server.url());
    for (const auto& [name, certificate] : certificates) {
        SCOPED_TRACE(name);
        server.set_certificate(certificate);
        auto proposal = run_awaitable(trust.inspect_certificate(profile));
        ASSERT_FALSE(proposal);
        // Only the beginning is compared, because the reason at the end differs from case to case.
        EXPECT_TRUE(proposal.error().text().starts_with(
            "server certificate verification failed: error sending request for url (" + server.url() +
            "/health): tls handshake failed: certificate verify failed"))
            << proposal.error().text();
    }
    // The handshake failed each time, so no HTTP request was sent over an unverified connection.
    EXPECT_TRUE(server.requests().empty());

    // An empty root store gets its own message instead of a handshake failure. The temporary
    // object lives until the end of the full expression, which is after run_awaitable has
    // returned.
    auto no_roots = run_awaitable(CertificateTrust(std::make_shared<RootStore>()).inspect_certificate(profile));
    EXPECT_EQ(error_text(no_roots), "server certificate verification failed: no trusted root certificates");
}

TEST_F(TrustFixture, OnlyPinnedHttpsRemoteProfilesAreInspected) {
    auto local = remote_profile(server.url());
    local.kind = ProfileKind::local;
    // Each profile misses one condition: the kind, the scheme, the pin, an address without a user
    // name, an address without a password, or an address that parses.
    const std::vector<Profile> profiles = {
        local,
        remote_profile("http://127.0.0.1:" + std::to_string(server.port())),
        remote_profile(server.url(), std::nullopt),
        remote_profile("https://user@127.0.0.1:" + std::to_string(server.port())),
        remote_profile("https://:secret@127.0.0.1:" + std::to_string(server.port())),
        remote_profile("not a url"),
    };
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile.server_url);
        EXPECT_FALSE(health_url(profile));
        EXPECT_EQ(error_text(run_awaitable(trust.inspect_certificate(profile))),
                  "certificate recovery requires an HTTPS server profile");
    }
    // The conditions are checked before the network is touched, so even the profiles that point at
    // the running server cause no connection.
    EXPECT_EQ(server.connections(), 0);
    // Scheme and host become lower case, the path is replaced, and the query and fragment go. Port
    // 8443 stays, while 443 in the next check is dropped as the HTTPS default.
    EXPECT_EQ(health_url(remote_profile("HTTPS://Node.Example:8443/base/?q=1#f"))->href(),
              "https://node.example:8443/health");
    EXPECT_EQ(health_url(remote_profile("https://[::1]:443"))->href(), "https://[::1]/health");
}

TEST_F(TrustFixture, ConfirmationAcceptsOnlyTheCertificatePresentedNow) {
    auto profile = remote_profile(server.url());
    auto proposal = run_awaitable(trust.inspect_certificate(profile));
    ASSERT_TRUE(proposal);

    // The address and the saved pin are the values the proposal was based on, and are compared
    // with the profile. The last argument is the fingerprint being accepted.
    auto confirmed =
        run_awaitable(trust.confirm_certificate(profile, profile.server_url, saved, proposal->fingerprint));
    ASSERT_TRUE(confirmed) << error_text(confirmed);
    // The returned profile still holds the old pin; the new fingerprint travels beside it, and
    // storing it is left to the caller.
    EXPECT_EQ(confirmed->profile, profile);
    EXPECT_EQ(confirmed->fingerprint, leaf.fingerprint());
    EXPECT_TRUE(run_awaitable(verify_pinned_certificate(server.url(), confirmed->fingerprint)));

    // Fingerprints are compared as exact text, so the same digits in upper case count as another
    // certificate. The cast is needed because toupper is undefined for negative char values.
    std::string upper = proposal->fingerprint;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(error_text(run_awaitable(trust.confirm_certificate(profile, profile.server_url, saved, upper))),
              "server certificate changed during confirmation");

    // The new certificate comes from the same CA and names the same address, so it passes
    // verification and only the fingerprint comparison can refuse it.
    server.set_certificate(issue_for_loopback("rotated.test"));
    EXPECT_EQ(
        error_text(run_awaitable(trust.confirm_certificate(profile, profile.server_url, saved, proposal->fingerprint))),
        "server certificate changed during confirmation");
}

TEST_F(TrustFixture, ConfirmationOfAChangedProfileMakesNoConnection) {
    auto profile = remote_profile(server.url());
    // The address is compared as text: a trailing slash alone makes it a changed profile, even
    // though it leads to the same server.
    const std::vector<std::pair<std::string, std::string>> seen = {
        {server.url() + "/", saved},
        {server.url(), std::string(64, 'b')},
        {server.url(), ""},
    };
    for (const auto& [url, fingerprint] : seen) {
        EXPECT_EQ(error_text(run_awaitable(trust.confirm_certificate(profile, url, fingerprint, leaf.fingerprint()))),
                  "profile changed");
    }
    // A missing pin is not the same as an empty one, so an empty fingerprint does not match an
    // unpinned profile.
    auto unpinned = remote_profile(server.url(), std::nullopt);
    EXPECT_EQ(error_text(run_awaitable(trust.confirm_certificate(unpinned, server.url(), "", leaf.fingerprint()))),
              "profile changed");
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(TrustFixture, TransportFailuresAreVerificationFailures) {
    auto url = parse_url(server.url() + "/health").value();
    // Only the silent server reaches a limit; the other exchanges have one that no loaded machine reaches.
    auto client = new_verified_capture(ca.roots(), 60s).value();
    {
        auto poisoned = client;
        // The guard is destroyed while the exception unwinds, and that marks the lock as poisoned.
        // The exception has then done its work and is swallowed.
        try {
            auto guard = poisoned.certificate->lock();
            throw std::runtime_error("a holder failed inside");
        } catch (const std::runtime_error&) {
        }
        // A poisoned lock comes back as an error in the result; it is not thrown at the caller.
        auto outcome = run_awaitable(capture_presented_certificate(url, poisoned));
        EXPECT_NE(error_text(outcome).find("certificate capture lock poisoned"), std::string::npos)
            << error_text(outcome);
    }
    auto limited = new_verified_capture(ca.roots(), 300ms).value();
    // The server never answers the handshake, so the 300 ms limit ends the attempt and appears in
    // the message.
    server.set_mode(TlsTestServer::Mode::SilentTcp);
    EXPECT_EQ(error_text(run_awaitable(capture_presented_certificate(url, limited))),
              "server certificate verification failed: error sending request for url (" + url.href() +
                  "): tls handshake failed: timed out (300 ms)");
    // The handshake has to succeed again here, so that the failure comes from the reply. Any
    // status is accepted, but the reply must still be HTTP.
    server.set_mode(TlsTestServer::Mode::Tls);
    server.set_responder([](std::string_view) { return "SSH-2.0-not-http\r\n\r\n"; });
    auto answering = new_verified_capture(ca.roots(), 60s).value();
    EXPECT_EQ(error_text(run_awaitable(capture_presented_certificate(url, answering))),
              "server certificate verification failed: error sending request for url (" + url.href() +
                  "): invalid HTTP reply");
}

TEST(RootBundle, ReadsCertificatesAndNotesWhatItCannotUse) {
    test::TestCa ca;
    // The process id keeps test runs that share the temporary folder apart.
    auto path = std::filesystem::temp_directory_path() / ("quorvane-roots-" + std::to_string(::getpid()) + ".pem");
    // The unusable block stands between two usable ones, so reading has to continue past it. The
    // stream is a temporary that closes at the end of the statement, which puts the text on disk
    // before it is read.
    std::ofstream(path) << ca.certificate().certificate_pem
                        << "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n"
                        << test::make_self_signed().certificate_pem;
    auto bundle = read_root_bundle(path.string());
    // Removed before the checks, so a failed one leaves no file behind.
    std::filesystem::remove(path);
    EXPECT_EQ(bundle.roots.certificates.size(), 2u);
    EXPECT_EQ(bundle.roots.certificates[0], ca.certificate().der);
    EXPECT_EQ(bundle.notes, std::vector<std::string>{"System trust store: 1 invalid roots ignored"});

    // An unreadable file is not an error for the caller: the bundle is empty and the reason goes
    // into the notes.
    auto missing = read_root_bundle("/nonexistent/quorvane/roots.pem");
    EXPECT_TRUE(missing.roots.certificates.empty());
    EXPECT_EQ(missing.notes,
              std::vector<std::string>{
                  "System trust store: cannot read /nonexistent/quorvane/roots.pem: No such file or directory"});

    // Depends on the machine having a trust store with at least one root.
    EXPECT_FALSE(load_system_roots()->certificates.empty());
    EXPECT_EQ(load_system_roots(), load_system_roots());  // read once
}

TEST(TrustError, Texts) {
    // Vault and TLS errors show their own text unchanged, while a verification error puts a prefix
    // before the detail.
    const std::vector<std::pair<TrustError, std::string>> cases = {
        {TrustError::needs_https(), "certificate recovery requires an HTTPS server profile"},
        {TrustError::profile_changed(), "profile changed"},
        {TrustError::certificate_changed(), "server certificate changed during confirmation"},
        {TrustError::verification("no trusted root certificates"),
         "server certificate verification failed: no trusted root certificates"},
        {TrustError::vault(VaultError::locked()), "vault is locked"},
        {TrustError::tls(TlsError::no_certificate()), "server certificate not received"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(trust_error_text(error), text);
}

}  // namespace
}  // namespace quorvane
