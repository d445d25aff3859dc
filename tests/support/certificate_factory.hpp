#pragma once
// Test certificates made with OpenSSL at test time (P-256 keys, SHA-256 signatures).
//
//   TestCertificate node = make_self_signed();          // CN "localhost", SAN localhost and 127.0.0.1
//   TestCertificate old = make_self_signed({.not_before = at(2020, 1, 1), .not_after = at(2021, 1, 1)});
//   TestCa ca;                                          // a root CA; ca.roots() is a RootStore with it
//   TestCertificate leaf = ca.issue({.common_name = "127.0.0.1"});
//   TestCertificate odd = make_self_signed({.common_name = std::nullopt, .alt_names = {{"DNS:a"}, {"DNS:b"}}});
//   leaf.fingerprint()                                  // SHA-256 of leaf.der, 64 lower-case hex digits
//
// alt_names holds one list per subject-alternative-name extension, in OpenSSL's "DNS:x,IP:1.2.3.4" items.

#include "common/bytes.hpp"
#include "net/tls.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::test {

// Seconds since the Unix epoch of a UTC midnight.
std::int64_t at(int year, unsigned month, unsigned day);
std::int64_t now_seconds();

struct CertificateSpec {
    std::optional<std::string> common_name = "localhost";
    bool common_name_as_bmp_string = false;
    std::optional<std::string> organization;  // a UTF8String O attribute after the common name
    std::vector<std::vector<std::string>> alt_names = {{"DNS:localhost", "IP:127.0.0.1"}};
    std::int64_t not_before = now_seconds() - 86400;
    std::int64_t not_after = now_seconds() + 30 * 86400;
    bool is_ca = false;
};

struct TestCertificate {
    Bytes der;
    std::string certificate_pem;
    std::string key_pem;
    std::string fingerprint() const;
};

// Signed by `issuer` (its key and subject), or self-signed when none is given.
TestCertificate make_certificate(const CertificateSpec& spec, const TestCertificate* issuer = nullptr);
TestCertificate make_self_signed(const CertificateSpec& spec = {});
TestCertificate make_expired();  // valid during 2020 only

// The DER with every occurrence of `text` replaced by as many 0xFF bytes, which are never valid UTF-8:
// a subject whose UTF8String holds bytes OpenSSL's writer would refuse. The signature no longer matches.
Bytes with_invalid_utf8(Bytes der, std::string_view text);

// A certificate authority that issues leaves; its root is the only one in roots().
class TestCa {
public:
    TestCa();
    const TestCertificate& certificate() const { return root_; }
    TestCertificate issue(CertificateSpec spec = {}) const;
    std::shared_ptr<const RootStore> roots() const;

private:
    TestCertificate root_;
};

}  // namespace quorvane::test
