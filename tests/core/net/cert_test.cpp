/*
 * Tests certificate parsing and the reading of a certificate from a running server. The parser
 * cases build DER with chosen names and dates, sometimes damage it, and compare the extracted
 * fields or the error prefix. The reading cases start a TLS server on loopback, and take the
 * parser's result for the same DER as the reference, so they rest on the parser cases. Smaller
 * cases pin the date text, the hex text and the fingerprint that go with those fields.
 */
#include "net/cert.hpp"

#include "support/certificate_factory.hpp"
#include "support/error_text.hpp"
#include "support/run_awaitable.hpp"
#include "support/tls_test_server.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::at;
using test::error_text;
using test::run_awaitable;
using test::TlsTestServer;
using namespace std::chrono_literals;

TEST(ParseCertificateFields, NamesAndDates) {
    struct Case {
        std::string name;
        test::CertificateSpec spec;
        // Filled below in the order common name, DNS names, start of validity, end of validity.
        CertificateFields fields;
        std::string made_invalid_utf8 = {};  // text of the subject spoiled after signing
    };
    // The added 3723 seconds are 1 h 2 min 3 s, hence 01:02:03 in the expected end. Of the
    // alternative names only the DNS entries are expected, so addresses, e-mails and URIs drop
    // out, and the names of two extensions come back as one list in their order. A common name
    // that is absent, stored as a BMPString or not valid UTF-8 gives an empty string instead of an
    // error, and bad text in another attribute leaves the common name intact.
    const std::vector<Case> cases = {
        {"utf-8 name and one extension",
         {.common_name = "nœud.example",
          .alt_names = {{"DNS:a.example", "IP:127.0.0.1", "DNS:b.example"}},
          .not_before = at(2025, 1, 1),
          .not_after = at(2026, 1, 1) + 3723},
         {"nœud.example", {"a.example", "b.example"}, "2025-01-01T00:00:00+00:00", "2026-01-01T01:02:03+00:00"}},
        {"BMPString common name",
         {.common_name = "bmp.example",
          .common_name_as_bmp_string = true,
          .alt_names = {},
          .not_before = at(2025, 1, 31) + 12 * 3600,
          .not_after = at(2060, 6, 1)},
         {"", {}, "2025-01-31T12:00:00+00:00", "2060-06-01T00:00:00+00:00"}},
        {"no common name, two extensions",
         {.common_name = std::nullopt,
          .alt_names = {{"DNS:first.example", "email:a@b.example"}, {"DNS:second.example"}},
          .not_before = at(1999, 12, 31),
          .not_after = at(2000, 1, 1)},
         {"", {"first.example", "second.example"}, "1999-12-31T00:00:00+00:00", "2000-01-01T00:00:00+00:00"}},
        {"addresses only",
         {.common_name = "127.0.0.1",
          .alt_names = {{"IP:127.0.0.1", "URI:https://x.example/"}},
          .not_before = at(2024, 2, 29),
          .not_after = at(9999, 12, 31)},
         {"127.0.0.1", {}, "2024-02-29T00:00:00+00:00", "9999-12-31T00:00:00+00:00"}},
        {"invalid utf-8 in the common name, issuer alike",
         {.common_name = "spoiled.example",
          .alt_names = {{"DNS:a.example"}},
          .not_before = at(2025, 1, 1),
          .not_after = at(2026, 1, 1)},
         {"", {"a.example"}, "2025-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00"},
         "spoiled"},
        {"invalid utf-8 in another attribute",
         {.common_name = "good.example",
          .organization = "Spoiled Org",
          .alt_names = {{"DNS:good.example"}},
          .not_before = at(2025, 1, 1),
          .not_after = at(2026, 1, 1)},
         {"good.example", {"good.example"}, "2025-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00"},
         "Spoiled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes der = test::make_self_signed(c.spec).der;
        // The bytes change after signing, so the signature no longer matches them. These cases
        // must still parse, which means that parsing cannot depend on a valid signature.
        if (!c.made_invalid_utf8.empty()) der = test::with_invalid_utf8(std::move(der), c.made_invalid_utf8);
        auto fields = parse_certificate_fields(der);
        ASSERT_TRUE(fields) << error_text(fields);
        EXPECT_EQ(*fields, c.fields);
    }
}

TEST(ParseCertificateFields, HostileBytesGiveTheParserError) {
    Bytes der = test::make_self_signed().der;
    Bytes truncated(der.begin(), der.begin() + static_cast<long>(der.size() / 2));
    Bytes flipped = der;
    // Byte 1 is the length octet of the outer sequence. For a certificate of 256 to 65535 bytes it
    // is 0x82, two length bytes to follow, and becomes 0xFD, which announces 125 of them.
    flipped[1] ^= 0x7F;  // a length that runs past the end
    // 0x30 is the sequence tag and, read as a length, 48. The outer element thus holds 48 bytes,
    // and the one nested in it claims 48 where only 46 are left.
    Bytes huge(4 * 1024 * 1024, 0x30);
    Bytes not_der = {'h', 'e', 'l', 'l', 'o'};
    Bytes spoiled = test::with_invalid_utf8(test::make_self_signed({.common_name = "spoiled.example"}).der, "spoiled");
    // Whole, a certificate with a spoiled name is accepted, as the table above shows. One byte
    // less must fail, so leniency about text does not extend to the structure.
    Bytes spoiled_truncated(spoiled.begin(), spoiled.end() - 1);
    for (const auto& bytes : {Bytes{}, truncated, flipped, huge, not_der, spoiled_truncated}) {
        auto fields = parse_certificate_fields(bytes);
        ASSERT_FALSE(fields);
        EXPECT_TRUE(fields.error().text().starts_with("cannot parse certificate: ")) << fields.error().text();
    }
}

// The accepted range runs from the first second of year 0000 to the last second of 9999. One
// second beyond either end is an error, and the 64-bit extremes check that the range holds for
// values far outside any calendar.
TEST(CertificateTimeText, Rfc3339InUtcWithinFourDigitYears) {
    EXPECT_EQ(certificate_time_text(0).value(), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(certificate_time_text(-1).value(), "1969-12-31T23:59:59+00:00");
    EXPECT_EQ(certificate_time_text(-62167219200).value(), "0000-01-01T00:00:00+00:00");
    EXPECT_EQ(certificate_time_text(253402300799).value(), "9999-12-31T23:59:59+00:00");
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (std::int64_t outside : {std::int64_t{-62167219201}, std::int64_t{253402300800}, INT64_MAX, INT64_MIN}) {
        EXPECT_EQ(error_text(certificate_time_text(outside)), "cannot parse certificate: invalid certificate time");
    }
}

// 15 must become 0f: a dropped leading zero would make the text ambiguous. The fingerprint is the
// SHA-256 digest in the same lower-case form, checked with the well-known digest of "abc".
TEST(HexLower, TwoDigitsPerByte) {
    EXPECT_EQ(hex_lower(Bytes{0, 15, 255}), "000fff");
    EXPECT_EQ(hex_lower(Bytes{}), "");
    EXPECT_EQ(certificate_fingerprint(as_bytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ReadResourceCertificate, ReadsWhateverIsPresentedWithoutSendingData) {
    test::TestCa ca;
    // One certificate is expired, one is not yet valid, and one comes from a private CA for names
    // other than the address dialled. Ordinary verification would reject them, yet reading has to
    // return their fields.
    const std::vector<test::TestCertificate> certificates = {
        test::make_expired(),
        test::make_self_signed({.common_name = "future.example",
                                .alt_names = {{"DNS:future.example"}},
                                .not_before = at(2090, 1, 1),
                                .not_after = at(2091, 1, 1)}),
        ca.issue({.common_name = "wrong.example", .alt_names = {{"DNS:wrong.example"}, {"DNS:other.example"}}}),
    };
    for (const auto& certificate : certificates) {
        // A new server for each certificate starts its counters afresh, so the totals below cover
        // just the two schemes.
        TlsTestServer server(certificate);
        for (const std::string scheme : {"https", "ldaps"}) {
            auto fields =
                run_awaitable(read_resource_certificate(scheme + "://127.0.0.1:" + std::to_string(server.port())));
            ASSERT_TRUE(fields) << error_text(fields);
            EXPECT_EQ(*fields, parse_certificate_fields(certificate.der).value());
        }
        // The client may return before the server has counted its connection, so the counters are
        // read only after both connections are accounted for.
        server.wait_for_connections(2);
        EXPECT_EQ(server.handshakes(), 2);
        EXPECT_EQ(server.application_bytes(), 0u);
    }
}

TEST(ReadResourceCertificate, FailuresGiveTheirTexts) {
    auto certificate = test::make_self_signed();
    TlsTestServer plain(certificate, TlsTestServer::Mode::PlainText);
    TlsTestServer silent(certificate, TlsTestServer::Mode::SilentTcp);
    // The servers above are declared first because the table takes their addresses, and they have
    // to keep listening until the loop ends.
    struct Case {
        std::string address;
        std::string prefix;
        std::chrono::milliseconds limit = 60s;  // reached only by the silent server
    };
    // The first three addresses fail as URLs, the fourth at the TCP connection and the last two in
    // the TLS handshake. The silent server's 200 ms limit also appears in its expected text, so
    // the two change together.
    const std::vector<Case> cases = {
        {"", "invalid server url: relative URL without a base"},
        {"mailto:someone@example.com", "invalid server url: missing host"},
        {"ssh://bad%host/", "invalid server url: invalid dns name"},
        {"https://127.0.0.1:" + std::to_string(test::closed_port()), "cannot connect: Connection refused"},
        {plain.url(), "tls handshake failed: wrong version number (SSL routines)"},
        {silent.url(), "tls handshake failed: timed out (200 ms)", 200ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto fields = run_awaitable(read_resource_certificate(c.address, {c.limit}));
        ASSERT_FALSE(fields);
        // Only the beginning is compared, which leaves room for further detail after the prefix.
        EXPECT_TRUE(fields.error().text().starts_with(c.prefix)) << fields.error().text();
    }
}

}  // namespace
}  // namespace quorvane
