// Costs of the URL parser, the certificate-field reader, and the certificate connections on loopback
// (pin check, fingerprint capture, inspection with chain verification and one GET /health).

#include "net/cert.hpp"
#include "net/tls.hpp"
#include "net/url.hpp"
#include "sync/certificate_trust.hpp"

#include "support/certificate_factory.hpp"
#include "support/run_awaitable.hpp"
#include "support/tls_test_server.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace quorvane;

// One iteration parses the whole set of inputs, so the reported time is for the set and not for
// one URL.
void parse_urls(benchmark::State& state, std::vector<std::string> inputs) {
    for (auto _ : state) {
        for (const auto& input : inputs) benchmark::DoNotOptimize(parse_url(input));
    }
    // Counts URLs instead of iterations: 1,000 iterations over the four ascii inputs give 4,000
    // items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK_CAPTURE(parse_urls, ascii,
                  {"https://node.example:8443/api/sync/snapshot?x=1", "http://127.0.0.1/",
                   "https://user:pw@h/a/../b/./c#frag", "ldap://ldap.example.com:389/dc=x"});
BENCHMARK_CAPTURE(parse_urls, idna, {"https://bücher.de/", "https://пример.рф/путь", "http://例え.テスト/"});

// The certificate is made once before the loop, so the time covers only the reading of its DER
// bytes.
void parse_fields(benchmark::State& state) {
    auto certificate = test::make_self_signed({.alt_names = {{"DNS:a.example", "DNS:b.example", "IP:127.0.0.1"}}});
    for (auto _ : state) benchmark::DoNotOptimize(parse_certificate_fields(certificate.der));
}
BENCHMARK(parse_fields);

// Certificate and server are set up outside the loop; each iteration runs one check to its end,
// with the fingerprint of the very certificate being served.
void verify_pin(benchmark::State& state) {
    auto certificate = test::make_self_signed();
    test::TlsTestServer server(certificate);
    for (auto _ : state) {
        auto outcome = test::run_awaitable(verify_pinned_certificate(server.url(), certificate.fingerprint()));
        if (!outcome) state.SkipWithError(outcome.error().text().c_str());
    }
}
BENCHMARK(verify_pin)->Unit(benchmark::kMillisecond);

void inspect(benchmark::State& state) {
    test::TestCa ca;
    // The certificate names the loopback address and comes from the CA whose roots the trust is
    // given below, so its chain can be verified.
    test::TlsTestServer server(ca.issue({.alt_names = {{"IP:127.0.0.1"}}}));
    server.set_responder([](std::string_view) { return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"; });
    CertificateTrust trust(ca.roots());
    // The fingerprint is 64 letters a, not that of the issued certificate, so the profile's pin
    // differs from what the server presents.
    Profile profile{
        .id = "p", .server_url = server.url(), .fingerprint = std::string(64, 'a'), .kind = ProfileKind::remote};
    for (auto _ : state) {
        auto outcome = test::run_awaitable(trust.inspect_certificate(profile));
        if (!outcome) state.SkipWithError(outcome.error().text().c_str());
    }
}
BENCHMARK(inspect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
