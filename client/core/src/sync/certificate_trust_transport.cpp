#include "sync/certificate_trust_transport.hpp"

#include "common/openssl_error.hpp"
#include "sync/openssl_handles.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>
#include <iostream>

namespace quorvane {
namespace {

constexpr std::string_view note_prefix = "System trust store: ";

bool certificate_block(const char* name) {
    return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0 ||
           std::strcmp(name, PEM_STRING_X509_OLD) == 0;
}

// The PEM blocks of the bundle, one at a time; a reading error other than the end becomes a note.
void read_blocks(BIO* bio, RootBundle& bundle, std::size_t& invalid) {
    while (true) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) {
            unsigned long error = ERR_peek_last_error();
            bool at_end = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
            if (!at_end) bundle.notes.push_back(std::string(note_prefix) + take_openssl_error_text());
            ERR_clear_error();
            return;
        }
        if (certificate_block(name)) {
            const unsigned char* in = data;
            X509Handle certificate(std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0
                                       ? d2i_X509_AUX(nullptr, &in, length)
                                       : d2i_X509(nullptr, &in, length));
            if (certificate) {
                int der_length = i2d_X509(certificate.get(), nullptr);
                Bytes der(static_cast<std::size_t>(der_length));
                unsigned char* out = der.data();
                i2d_X509(certificate.get(), &out);
                bundle.roots.certificates.push_back(std::move(der));
            } else {
                ++invalid;
                ERR_clear_error();
            }
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
}

std::string request_target(const Url& url) { return url.pathname() + (url.query ? "?" + *url.query : ""); }

std::string host_header(const Url& url) {
    return *url.host + (url.port ? ":" + std::to_string(*url.port) : "");
}

bool is_http_status_line(std::string_view head) {
    return head.size() >= 12 && head.starts_with("HTTP/1.") && head[8] == ' ' && std::isdigit(head[9]) &&
           std::isdigit(head[10]) && std::isdigit(head[11]);
}

}  // namespace

RootBundle read_root_bundle(const std::string& path) {
    RootBundle bundle;
    BioHandle bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) {
        bundle.notes.push_back(std::string(note_prefix) + "cannot read " + path + ": " + std::strerror(errno));
        ERR_clear_error();
        return bundle;
    }
    std::size_t invalid = 0;
    read_blocks(bio.get(), bundle, invalid);
    if (invalid > 0) bundle.notes.push_back(std::string(note_prefix) + std::to_string(invalid) + " invalid roots ignored");
    return bundle;
}

std::shared_ptr<const RootStore> load_system_roots() {
    static const std::shared_ptr<const RootStore> roots = [] {
        RootBundle bundle = read_root_bundle(X509_get_default_cert_file());
        for (const auto& note : bundle.notes) std::cerr << note << '\n';
        return std::make_shared<const RootStore>(std::move(bundle.roots));
    }();
    return roots;
}

std::expected<CaptureClient, TrustError> new_verified_capture(std::shared_ptr<const RootStore> roots,
                                                              std::chrono::milliseconds request_limit) {
    if (!roots || roots->certificates.empty()) {
        return std::unexpected(TrustError::verification("no trusted root certificates"));
    }
    auto verifier = std::make_shared<VerifiedCapture>(VerifiedCapture{std::move(roots)});
    auto config = build_verified_capture_tls_config(verifier);
    if (!config) return std::unexpected(TrustError::verification(config.error().text()));
    return CaptureClient{std::move(*config), verifier->certificate, request_limit};
}

std::expected<CaptureClient, TrustError> capture_client() { return new_verified_capture(load_system_roots()); }

boost::asio::awaitable<std::expected<Bytes, TrustError>> capture_presented_certificate(Url url,
                                                                                      CaptureClient client) {
    std::string request = "GET " + request_target(url) + " HTTP/1.1\r\nHost: " + host_header(url) +
                          "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    std::uint16_t port = url.port.value_or(default_port(url.scheme).value_or(443));
    auto head = co_await tls_exchange(client.config, url.host.value_or(""), port, std::move(request),
                                      {client.request_limit});
    std::string failure;
    if (!head) failure = head.error().text();
    else if (!is_http_status_line(*head)) failure = "invalid HTTP reply";
    if (!failure.empty()) {
        co_return std::unexpected(
            TrustError::verification("error sending request for url (" + url.href() + "): " + failure));
    }
    auto guard = client.certificate->lock();
    if (!guard) co_return std::unexpected(TrustError::verification("certificate capture lock poisoned"));
    if (!**guard) co_return std::unexpected(TrustError::tls(TlsError::no_certificate()));
    co_return ***guard;
}

}  // namespace quorvane
