/*
 * Turns a DER certificate into its common name, DNS names and validity times, and can fetch that
 * certificate from a TLS server first. parse_certificate_fields runs a small DER walk over the raw
 * bytes, patches a copy if a name would make OpenSSL reject the whole certificate, then lets
 * OpenSSL parse the result and reads the fields from it. read_resource_certificate connects, takes
 * the certificate its verifier captured and hands it to the same parser. Failures travel as
 * TlsError values, while an unusable common name just becomes empty text.
 */
#include "net/cert.hpp"

#include "common/openssl_error.hpp"
#include "common/utf8.hpp"
#include "net/openssl_handles.hpp"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

namespace quorvane {
namespace {

// One DER element read by OpenSSL's own header parser (definite lengths only, bounded by the input).
struct DerElement {
    const unsigned char* header = nullptr;  // the tag byte
    // Both pointers look into the caller's buffer, so an element is usable only as long as those
    // bytes live.
    const unsigned char* content = nullptr;
    // Counts the content only, without the tag and length bytes.
    long length = 0;
    int tag = 0;
    int tag_class = 0;
    bool constructed = false;
};

// Reads the element at `at` and moves `at` past it, so repeated calls step through siblings; on
// failure `at` stays put. For the bytes 30 03 02 01 05 the content starts at 02, the length is 3
// and `at` moves on by 5. To go down a level, callers start a new cursor at `content`.
std::optional<DerElement> next_element(const unsigned char*& at, const unsigned char* end) {
    DerElement element{.header = at};
    const unsigned char* content = at;
    int flags = ASN1_get_object(&content, &element.length, &element.tag, &element.tag_class, end - at);
    if ((flags & 0x80) != 0 || (flags & 0x01) != 0) return std::nullopt;  // malformed or indefinite length
    element.content = content;
    element.constructed = (flags & V_ASN1_CONSTRUCTED) != 0;
    at = content + element.length;
    return element;
}

bool is_universal(const DerElement& element, int tag, bool constructed) {
    // Tag numbers repeat across classes, so the number alone would take a context-specific [16]
    // for a SEQUENCE.
    return element.tag_class == V_ASN1_UNIVERSAL && element.tag == tag && element.constructed == constructed;
}

// Offsets of the tag bytes of the UTF8String attribute values in `name` that hold invalid UTF-8.
void find_undecodable_texts(const DerElement& name, ByteView der, std::vector<std::size_t>& offsets) {
    if (!is_universal(name, V_ASN1_SEQUENCE, true)) return;
    const unsigned char* name_end = name.content + name.length;
    for (const unsigned char* at = name.content; at < name_end;) {
        auto set = next_element(at, name_end);
        // An unexpected structure ends the walk, but offsets already gathered are kept.
        if (!set || !is_universal(*set, V_ASN1_SET, true)) return;
        const unsigned char* set_end = set->content + set->length;
        for (const unsigned char* inner = set->content; inner < set_end;) {
            auto attribute = next_element(inner, set_end);
            if (!attribute || !is_universal(*attribute, V_ASN1_SEQUENCE, true)) return;
            const unsigned char* attribute_at = attribute->content;
            const unsigned char* attribute_end = attribute_at + attribute->length;
            auto type = next_element(attribute_at, attribute_end);
            // The first call moved attribute_at past the type, so this one reads the value behind
            // it.
            auto value = type ? next_element(attribute_at, attribute_end) : std::nullopt;
            // A value of another string type is no obstacle: `inner` already stands at the next
            // attribute, so the walk goes on.
            if (!value || !is_universal(*value, V_ASN1_UTF8STRING, false)) continue;
            std::string_view text(reinterpret_cast<const char*>(value->content),
                                  static_cast<std::size_t>(value->length));
            // An offset, not a pointer, because the byte to change is in a copy at another
            // address.
            if (find_invalid_utf8(text)) offsets.push_back(static_cast<std::size_t>(value->header - der.data()));
        }
    }
}

// OpenSSL refuses a whole certificate when a name holds a UTF8String that is not UTF-8. Such values of the
// issuer and the subject are retagged as T61String in a copy: OpenSSL reads any bytes of that type, and
// the common-name rule takes no T61String, so the value reads as an empty name while everything else of
// the certificate is checked as before. Anything the walk does not recognise is left to OpenSSL as it is.
Bytes with_undecodable_names_retagged(ByteView der) {
    // An empty result means that nothing needs changing and the caller should parse its own bytes;
    // the copy is made only when an offset was found.
    const unsigned char* at = der.data();
    const unsigned char* end = der.data() + der.size();
    auto certificate = next_element(at, end);
    if (!certificate || !is_universal(*certificate, V_ASN1_SEQUENCE, true)) return {};
    const unsigned char* certificate_at = certificate->content;
    auto tbs = next_element(certificate_at, certificate->content + certificate->length);
    if (!tbs || !is_universal(*tbs, V_ASN1_SEQUENCE, true)) return {};
    const unsigned char* tbs_at = tbs->content;
    const unsigned char* tbs_end = tbs->content + tbs->length;
    auto first = next_element(tbs_at, tbs_end);
    // The version is an optional [0] element in front of the serial number; when present it is
    // stepped over, otherwise every later field would be taken one place too early.
    if (first && first->tag_class == V_ASN1_CONTEXT_SPECIFIC && first->tag == 0) first = next_element(tbs_at, tbs_end);
    // first is the serial number; then the signature algorithm, the issuer, the validity, the subject.
    auto algorithm = first ? next_element(tbs_at, tbs_end) : std::nullopt;
    auto issuer = algorithm ? next_element(tbs_at, tbs_end) : std::nullopt;
    auto validity = issuer ? next_element(tbs_at, tbs_end) : std::nullopt;
    auto subject = validity ? next_element(tbs_at, tbs_end) : std::nullopt;
    std::vector<std::size_t> offsets;
    if (issuer) find_undecodable_texts(*issuer, der, offsets);
    if (subject) find_undecodable_texts(*subject, der, offsets);
    if (offsets.empty()) return {};
    Bytes copy(der.begin(), der.end());
    // Both types have one-byte tags, so 0x0C becomes 0x14 and all lengths around it stay valid.
    for (std::size_t offset : offsets) copy[offset] = V_ASN1_T61STRING;
    return copy;
}

std::string common_name_of(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    // Starting from -1 finds the first common name; if that one is unusable the result is empty,
    // and later ones are not tried.
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return "";
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    int type = ASN1_STRING_type(value);
    if (type != V_ASN1_UTF8STRING && type != V_ASN1_PRINTABLESTRING && type != V_ASN1_NUMERICSTRING &&
        type != V_ASN1_IA5STRING) {
        return "";
    }
    std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<std::size_t>(ASN1_STRING_length(value)));
    // Checked for all accepted types, since the bytes of an IA5String are not sure to be ASCII
    // either.
    return find_invalid_utf8(text) ? "" : text;
}

// Every alternative-name extension counts, not only the first one OpenSSL's lookup would give.
std::vector<std::string> dns_names_of(X509* certificate) {
    std::vector<std::string> names;
    for (int index = -1;;) {
        // The search resumes after `index`, so passing back the last hit reaches the next
        // extension, until a negative result ends the loop.
        index = X509_get_ext_by_NID(certificate, NID_subject_alt_name, index);
        if (index < 0) break;
        GeneralNamesHandle general(static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(X509_get_ext(certificate, index))));
        // An extension that does not decode adds no names, but the others still count.
        if (!general) continue;
        for (int i = 0; i < sk_GENERAL_NAME_num(general.get()); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(general.get(), i);
            if (name->type != GEN_DNS) continue;
            const ASN1_IA5STRING* dns = name->d.dNSName;
            // Copied, because the decoded list is freed at the end of each round.
            names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                               static_cast<std::size_t>(ASN1_STRING_length(dns)));
        }
    }
    return names;
}

std::expected<std::string, TlsError> time_text(const ASN1_TIME* time) {
    std::tm parts{};
    // The null check must come first: ASN1_TIME_to_tm takes null as a request for the current time
    // and would succeed.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::unexpected(TlsError::parse_certificate("invalid certificate time"));
    }
    using namespace std::chrono;
    // tm counts years from 1900 and months from 0, so 124 and 0 give January 2024.
    auto day = sys_days(year(parts.tm_year + 1900) / (parts.tm_mon + 1) / parts.tm_mday);
    auto instant = day + hours(parts.tm_hour) + minutes(parts.tm_min) + seconds(parts.tm_sec);
    return certificate_time_text(instant.time_since_epoch().count());
}

}  // namespace

std::string hex_lower(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xF]);
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 sets length to 32, which makes 64 hex digits.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hex_lower(ByteView(digest, length));
}

// Hashes the bytes exactly as given; a retagged copy would have a different fingerprint.
std::string certificate_fingerprint(ByteView der) {
    return sha256_hex(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
}

std::expected<std::string, TlsError> certificate_time_text(std::int64_t seconds_since_epoch) {
    using namespace std::chrono;
    constexpr std::int64_t first = -62167219200;  // 0000-01-01T00:00:00
    constexpr std::int64_t last = 253402300799;   // 9999-12-31T23:59:59
    // Keeps the year within the four digits the format has room for, and is checked before any
    // calendar arithmetic.
    if (seconds_since_epoch < first || seconds_since_epoch > last) {
        return std::unexpected(TlsError::parse_certificate("invalid certificate time"));
    }
    sys_seconds instant{seconds(seconds_since_epoch)};
    // Rounds down, not towards zero, so times before 1970 work: -1 falls on 1969-12-31 with a
    // clock of 23:59:59, where truncation would give 1970-01-01 and a negative time of day.
    auto day = floor<days>(instant);
    year_month_day date{day};
    hh_mm_ss clock{instant - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d+00:00", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return std::string(buffer);
}

std::expected<CertificateFields, TlsError> parse_certificate_fields(ByteView der) {
    // Must outlive the parsing below, as `der` may become a view of it. The changed bytes no
    // longer match the certificate's signature, which does not matter here because d2i_X509 only
    // decodes.
    Bytes retagged = with_undecodable_names_retagged(der);
    if (!retagged.empty()) der = ByteView(retagged);
    // d2i_X509 advances the pointer it is given, hence a separate variable.
    const unsigned char* in = der.data();
    X509Handle certificate(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    if (!certificate) return std::unexpected(TlsError::parse_certificate(take_openssl_error_text()));
    auto not_before = time_text(X509_get0_notBefore(certificate.get()));
    if (!not_before) return std::unexpected(not_before.error());
    auto not_after = time_text(X509_get0_notAfter(certificate.get()));
    if (!not_after) return std::unexpected(not_after.error());
    return CertificateFields{common_name_of(certificate.get()), dns_names_of(certificate.get()), *not_before,
                             *not_after};
}

// The parameters are taken by value because the coroutine can be suspended after the caller's own
// arguments are gone.
boost::asio::awaitable<std::expected<CertificateFields, TlsError>> read_resource_certificate(std::string address,
                                                                                             TlsLimits limits) {
    auto target = parse_resource_url(address);
    if (!target) co_return std::unexpected(target.error());
    // Shared with the TLS configuration, so that what is captured can still be read here after the
    // configuration has been moved into tls_connect.
    auto verifier = std::make_shared<CertificateVerifier>();
    auto config = build_reader_tls_config(verifier);
    if (!config) co_return std::unexpected(config.error());
    auto connected = co_await tls_connect(std::move(*config), std::move(target->host), target->port, limits);
    if (!connected) co_return std::unexpected(connected.error());
    // Read only after the connection has succeeded; a connection error is returned before this.
    auto der = take_captured(verifier->captured);
    if (!der) co_return std::unexpected(der.error());
    co_return parse_certificate_fields(*der);
}

}  // namespace quorvane
