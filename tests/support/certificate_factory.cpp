/*
 * Builds X.509 certificates with OpenSSL and returns them as DER and PEM together with their
 * private key. A certificate made earlier can sign a later one: its DER supplies the issuer's name
 * and its PEM key the signature, which is how the test authority issues leaves. Steps that are
 * checked throw with the name of the step that failed.
 */
#include "support/certificate_factory.hpp"

#include "net/cert.hpp"
#include "net/openssl_handles.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace quorvane::test {
namespace {

void check(bool ok, const char* step) {
    if (!ok) throw std::runtime_error(std::string("certificate factory: ") + step);
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied before the caller frees
    // the BIO.
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

KeyHandle read_key(const std::string& pem) {
    // The BIO reads straight from `pem` without copying it, so the string must outlive the
    // parsing.
    BioHandle bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    KeyHandle key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "read issuer key");
    return key;
}

X509Handle read_certificate(const Bytes& der) {
    // d2i_X509 moves the pointer it is given past what it read, so it gets a local one.
    const unsigned char* in = der.data();
    X509Handle certificate(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    check(certificate != nullptr, "read issuer certificate");
    return certificate;
}

void add_common_name(X509_NAME* name, const CertificateSpec& spec) {
    if (!spec.common_name) return;
    const std::string& cn = *spec.common_name;
    if (!spec.common_name_as_bmp_string) {
        // Length -1 makes OpenSSL measure the text up to its first zero byte.
        check(X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(cn.data()), -1, -1, 0) == 1,
              "common name");
        return;
    }
    std::string utf16;  // ASCII only: each character as two big-endian bytes
    for (char c : cn) {
        utf16.push_back('\0');
        utf16.push_back(c);
    }
    // The length is passed explicitly because every other byte is zero: "ab" becomes 00 61 00 62,
    // four bytes, where measuring would stop at the first.
    check(X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_BMPSTRING,
                                     reinterpret_cast<const unsigned char*>(utf16.data()),
                                     static_cast<int>(utf16.size()), -1, 0) == 1,
          "BMPString common name");
}

void add_organization(X509_NAME* name, const CertificateSpec& spec) {
    if (!spec.organization) return;
    check(X509_NAME_add_entry_by_NID(name, NID_organizationName, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(spec.organization->data()), -1, -1, 0) == 1,
          "organization");
}

void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // The context gives the extension code the issuer and subject certificates to draw on; for a
    // self-signed certificate both are the same object.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the original is freed here; -1 appends it after the
    // extensions already present.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

}  // namespace

std::int64_t at(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    // Days since the epoch times the seconds in a day: 1 January 2020 is day 18262, giving
    // 1577836800.
    return sys_days(std::chrono::year(year) / month / day).time_since_epoch().count() * 86400;
}

std::int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string TestCertificate::fingerprint() const { return certificate_fingerprint(der); }

TestCertificate make_certificate(const CertificateSpec& spec, const TestCertificate* issuer) {
    KeyHandle key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    X509Handle certificate(X509_new());
    X509_set_version(certificate.get(), X509_VERSION_3);
    // Counts on through the whole process, so certificates from the same issuer get different
    // serial numbers.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    check(ASN1_TIME_set(X509_getm_notBefore(certificate.get()), static_cast<time_t>(spec.not_before)) != nullptr,
          "not before");
    check(ASN1_TIME_set(X509_getm_notAfter(certificate.get()), static_cast<time_t>(spec.not_after)) != nullptr,
          "not after");
    X509_set_pubkey(certificate.get(), key.get());
    add_common_name(X509_get_subject_name(certificate.get()), spec);
    add_organization(X509_get_subject_name(certificate.get()), spec);

    X509Handle issuer_certificate = issuer ? read_certificate(issuer->der) : nullptr;
    KeyHandle signing_key = issuer ? read_key(issuer->key_pem) : nullptr;
    X509* issuer_x509 = issuer ? issuer_certificate.get() : certificate.get();
    // A self-signed certificate copies its own subject here, so the subject must be complete by
    // this point.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer_x509));
    if (spec.is_ca) {
        add_extension(certificate.get(), issuer_x509, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(certificate.get(), issuer_x509, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // One extension per inner list: {{"DNS:a"}, {"DNS:b"}} yields two separate extensions, and an
    // empty outer list yields none.
    for (const auto& names : spec.alt_names) {
        add_extension(certificate.get(), issuer_x509, NID_subject_alt_name, joined(names));
    }
    // The signature covers the names, dates, key and extensions, so it comes after all of them.
    // X509_sign returns the signature's size, or 0 on failure.
    check(X509_sign(certificate.get(), issuer ? signing_key.get() : key.get(), EVP_sha256()) > 0, "sign");

    TestCertificate result;
    // With no output buffer i2d_X509 only reports the length; the second call writes the bytes and
    // advances `out`, which is why result.der.data() is not passed directly.
    int length = i2d_X509(certificate.get(), nullptr);
    result.der.resize(static_cast<std::size_t>(length));
    unsigned char* out = result.der.data();
    i2d_X509(certificate.get(), &out);
    BioHandle pem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(pem.get(), certificate.get());
    result.certificate_pem = bio_text(pem.get());
    BioHandle key_pem(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and read_key can load it without a
    // passphrase when this certificate acts as issuer.
    PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    result.key_pem = bio_text(key_pem.get());
    return result;
}

TestCertificate make_self_signed(const CertificateSpec& spec) { return make_certificate(spec); }

TestCertificate make_expired() { return make_certificate({.not_before = at(2020, 1, 1), .not_after = at(2021, 1, 1)}); }

Bytes with_invalid_utf8(Bytes der, std::string_view text) {
    // An empty text would match at every position without moving `from`, and the loop would never
    // end.
    check(!text.empty(), "text to spoil");
    auto from = der.begin();
    for (;;) {
        auto found = std::search(from, der.end(), text.begin(), text.end());
        if (found == der.end()) break;
        // As many bytes go in as come out, so the DER length fields stay right: "abc" becomes FF
        // FF FF. The search covers the whole certificate, so a self-signed one changes in its
        // issuer as well as its subject.
        std::fill_n(found, text.size(), std::uint8_t{0xFF});
        from = found + static_cast<long>(text.size());
    }
    return der;
}

// alt_names is emptied because the default would give the root the localhost names.
TestCa::TestCa() : root_(make_certificate({.common_name = "Quorvane Test Root", .alt_names = {}, .is_ca = true})) {}

TestCertificate TestCa::issue(CertificateSpec spec) const { return make_certificate(spec, &root_); }

// Only the root's certificate goes into the store, not its key, and each call builds a new store.
std::shared_ptr<const RootStore> TestCa::roots() const { return std::make_shared<RootStore>(RootStore{{root_.der}}); }

}  // namespace quorvane::test
