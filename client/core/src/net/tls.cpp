/*
 * Opens TLS client connections and decides, in one certificate callback, whether the server is
 * accepted. A configuration carries one verifier: it either compares and records a fingerprint,
 * records the certificate, or has OpenSSL check the chain before recording it. Every connection
 * then resolves, connects, shakes hands and optionally sends one request, raced against a single
 * timer. A refusal's words pass through OpenSSL's error queue and come back in the handshake
 * error. Verifiers store what they saw in a shared slot during the handshake, so a caller reads
 * that slot only after connecting has succeeded.
 */
#include "net/tls.hpp"

#include "common/openssl_error.hpp"
#include "common/text_pattern.hpp"
#include "net/cert.hpp"
#include "net/net_texts.hpp"
#include "net/openssl_handles.hpp"
#include "net/tls_context.hpp"
#include "net/url.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace quorvane {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// With this token an operation's error comes back as the first tuple element instead of being
// thrown, so each await below is followed by its own check.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// These texts also serve as keys: raise_refusal finds the reason number by comparing words. They
// must stay string literals, because the table below uses their data as null-terminated strings.
constexpr std::string_view fingerprint_mismatch_text = "server fingerprint mismatch";
constexpr std::string_view lock_poisoned_text = "lock poisoned";
constexpr std::string_view capture_lock_poisoned_text = "certificate capture lock poisoned";

// A verifier's refusal travels through OpenSSL's error queue as an error of our own library, so that
// the handshake's error, and every text made from it, carries the refusal's words.
ERR_STRING_DATA refusal_reasons[] = {
    {ERR_PACK(0, 0, 1), fingerprint_mismatch_text.data()},
    {ERR_PACK(0, 0, 2), lock_poisoned_text.data()},
    {ERR_PACK(0, 0, 3), capture_lock_poisoned_text.data()},
    {0, nullptr},
};

// The library number is handed out by OpenSSL at run time, so it is fetched and the texts
// registered once, on first use. Registration writes that number into the codes of the table,
// which is why the table is not const.
int refusal_library() {
    static const int library = [] {
        int lib = ERR_get_next_error_library();
        ERR_load_strings(lib, refusal_reasons);
        return lib;
    }();
    return library;
}

// The reason number is the row's position plus one and has to equal the number packed in that row.
// For example "lock poisoned" sits at index 1, so it is raised as reason 2. A new refusal text
// needs its own row with the next number.
void raise_refusal(std::string_view refusal) {
    int reason = 1;
    for (int i = 0; refusal_reasons[i].string != nullptr; ++i) {
        if (refusal == refusal_reasons[i].string) reason = i + 1;
    }
    ERR_raise(refusal_library(), reason);
}

// Encodes in two calls, first for the length and then for the bytes. A certificate that cannot be
// encoded gives an empty result.
Bytes der_of(X509* certificate) {
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_X509(certificate, &out);
    return der;
}

std::expected<void, std::string> store_in_slot(const CaptureSlot<Bytes>& slot, ByteView der,
                                               std::string_view poisoned_text) {
    // The lock itself can fail, and then the slot is left as it was and the caller's wording of
    // that failure becomes the refusal. The bytes are copied, since the view need not outlive the
    // handshake.
    auto guard = slot->lock();
    if (!guard) return std::unexpected(std::string(poisoned_text));
    **guard = Bytes(der.begin(), der.end());
    return {};
}

// Applies the verifier held by the configuration to the server's own certificate. The fingerprint
// and reader branches return before any chain check, so issuer, expiry and host name play no part
// in them.
std::expected<void, std::string> check_certificate(const TlsClientConfig& config, X509_STORE_CTX* store) {
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf == nullptr) return std::unexpected(std::string("no server certificate"));
    Bytes der = der_of(leaf);
    if (auto* fingerprint = std::get_if<std::shared_ptr<const FingerprintVerifier>>(&config.verifier)) {
        return verify_fingerprint(**fingerprint, der);
    }
    if (auto* reader = std::get_if<std::shared_ptr<const CertificateVerifier>>(&config.verifier)) {
        return record_certificate(**reader, der);
    }
    // This path asks OpenSSL to verify the chain, including the host name or address set by
    // prepare_client_connection. The certificate is stored only after that succeeds, so the slot
    // never receives one whose chain was refused. An empty error text tells verify_callback to
    // leave OpenSSL's own result code in place.
    const auto& capture = std::get<std::shared_ptr<const VerifiedCapture>>(config.verifier);
    if (X509_verify_cert(store) <= 0) return std::unexpected(std::string());  // OpenSSL's own error stands
    return store_in_slot(capture->certificate, der, capture_lock_poisoned_text);
}

// The one server-certificate check of every configuration (it replaces OpenSSL's chain check).
int verify_callback(X509_STORE_CTX* store, void* argument) {
    // OpenSSL calls this from C code, which an exception must not cross, so everything thrown
    // inside is turned into a refusal.
    try {
        auto outcome = check_certificate(*static_cast<const TlsClientConfig*>(argument), store);
        if (outcome) return 1;
        if (!outcome.error().empty()) {
            raise_refusal(outcome.error());
            X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        }
    } catch (...) {
        // No refusal text is queued here, so the handshake fails with OpenSSL's general
        // verification error and this code supplies the reason that handshake_failure_text
        // appends.
        X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    }
    return 0;
}

// Builds the context for any of the verifier kinds. `roots` is needed only during this call and is
// null for the verifiers that do not check a chain; exceptions from creating the context become
// handshake errors.
std::expected<TlsConfig, TlsError> make_config(decltype(TlsClientConfig::verifier) verifier, const RootStore* roots) {
    try {
        // The configuration is placed on the heap first because the callback registered below
        // keeps its raw address. Whoever runs a connection must hold the returned TlsConfig until
        // the handshake is over; run_exchange does so by taking it by value.
        auto config = std::make_shared<TlsClientConfig>(asio::ssl::context(asio::ssl::context::tls_client));
        SSL_CTX* native = config->context.native_handle();
        if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) {
            return std::unexpected(TlsError::handshake(take_openssl_error_text()));
        }
        // What the node sends holds secrets: OpenSSL wipes each record's plaintext once it is read out.
        SSL_CTX_set_options(native, SSL_OP_CLEANSE_PLAINTEXT);
        config->verifier = std::move(verifier);
        // Peer verification must be on for a client: without it OpenSSL would carry on with the
        // handshake even when the callback refuses the certificate.
        SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(native, verify_callback, config.get());
        if (roots != nullptr) {
            X509_STORE* store = SSL_CTX_get_cert_store(native);
            for (const auto& root : roots->certificates) {
                const unsigned char* in = root.data();
                X509Handle certificate(d2i_X509(nullptr, &in, static_cast<long>(root.size())));
                // Roots that do not parse are skipped. The store takes its own reference, so the
                // handle may free its one at the end of each round. Leftover errors are cleared
                // after the loop so that they do not surface in a later handshake.
                if (certificate) X509_STORE_add_cert(store, certificate.get());
            }
            ERR_clear_error();
        }
        return config;
    } catch (const std::exception& failure) {
        return std::unexpected(TlsError::handshake(failure.what()));
    }
}

// Accepts letters, digits, hyphens and underscores in labels of 1 to 63 characters, at most 253 in
// total, not counting one final dot.
bool valid_dns_name(std::string_view name) {
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    std::string_view last;
    // The loop also runs when `start` equals the length, which catches an empty last label. "a.b"
    // gives "a" at 0 and "b" at 2, then `start` becomes 4 and the loop ends; "a.." loses one dot,
    // and the empty label at position 2 refuses it.
    while (start <= name.size()) {
        std::size_t dot = std::min(name.find('.', start), name.size());
        std::string_view label = name.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            bool allowed =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!allowed) return false;
        }
        last = label;
        start = dot + 1;
    }
    // An all-numeric last label makes the text an address, not a name.
    return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sixteen bytes hold an address of either family. Only a result of 1 means the text was a valid
// address; 0 and -1 both count as no.
bool is_ip_address(const std::string& text, int family) {
    std::array<unsigned char, 16> address{};
    return inet_pton(family, text.c_str(), address.data()) == 1;
}

// Whole seconds are shown as seconds: 10000 ms gives "10 s", while 1500 ms stays "1500 ms".
std::string limit_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

enum class Stage { Connecting, Handshaking, Requesting };

// Connection, handshake and the optional request; `stage` tells a time limit where the work stood.
asio::awaitable<std::expected<std::string, TlsError>> run_exchange(TlsConfig config, TlsServerName name,
                                                                   std::uint16_t port,
                                                                   std::optional<std::string> request, Stage& stage) {
    // `name.text` has no brackets around an IPv6 address, since tls_server_name removed them, so
    // it can go to the resolver as it is. The connect step then tries the resolved endpoints in
    // turn until one accepts.
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(name.text, std::to_string(port), as_result);
    if (resolve_error) co_return std::unexpected(TlsError::connect(resolve_error.message()));
    asio::ssl::stream<tcp::socket> stream(executor, config->context);
    auto [connect_error, endpoint] = co_await asio::async_connect(stream.next_layer(), endpoints, as_result);
    if (connect_error) co_return std::unexpected(TlsError::connect(connect_error.message()));

    // The stage changes before the wait it describes, so a timer that fires during the handshake
    // finds the right value. The server name must also be set before the handshake, because it is
    // sent in the first message.
    stage = Stage::Handshaking;
    prepare_client_connection(stream.native_handle(), name);
    auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::client, as_result);
    if (handshake_error) {
        co_return std::unexpected(TlsError::handshake(handshake_failure_text(handshake_error, stream.native_handle())));
    }
    // Without a request the finished handshake is the whole result, and the empty string stands
    // for success.
    if (!request) co_return std::string();

    stage = Stage::Requesting;
    auto [write_error, written] = co_await asio::async_write(stream, asio::buffer(*request), as_result);
    if (write_error) co_return std::unexpected(TlsError::connect("cannot send the request: " + write_error.message()));
    std::string head;
    // The buffer may grow to 64 KiB; if the blank line has not arrived by then, the read ends with
    // `not_found`, which gets its own wording.
    auto [read_error, length] =
        co_await asio::async_read_until(stream, asio::dynamic_buffer(head, 64 * 1024), "\r\n\r\n", as_result);
    if (read_error) {
        std::string reason = read_error == asio::error::not_found ? "reply header too long" : read_error.message();
        co_return std::unexpected(TlsError::connect("cannot read the reply: " + reason));
    }
    // A read can bring bytes from beyond the blank line, while `length` counts up to and including
    // it. For "HTTP/1.1 200 OK", a blank line and "body", it is 15 + 4 = 19, and "body" is cut
    // off.
    head.resize(length);
    co_return head;
}

asio::awaitable<std::expected<std::string, TlsError>> bounded_exchange(TlsConfig config, std::string host,
                                                                       std::uint16_t port,
                                                                       std::optional<std::string> request,
                                                                       TlsLimits limits) {
    using namespace asio::experimental::awaitable_operators;
    // The host is checked before anything touches the network, so an unusable name is reported as
    // an invalid URL without waiting.
    auto name = tls_server_name(host);
    if (!name) co_return std::unexpected(name.error());
    try {
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, limits.connect_and_handshake);
        Stage stage = Stage::Connecting;
        // The first branch to finish cancels the other, and both have ended before this await
        // returns, which keeps the reference to `stage` valid. An exchange that returns an error
        // also counts as finished and comes back at index 0. The one timer covers resolving,
        // connecting and the handshake, and also the request and reply header when there is a
        // request.
        auto outcome = co_await (run_exchange(std::move(config), std::move(*name), port, std::move(request), stage) ||
                                 timer.async_wait(as_result));
        if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
        std::string expired = "timed out (" + limit_text(limits.connect_and_handshake) + ")";
        // Only an expiry during the handshake is reported as a handshake error; one while
        // connecting or while waiting for the reply becomes a connect error.
        if (stage == Stage::Handshaking) co_return std::unexpected(TlsError::handshake(expired));
        co_return std::unexpected(TlsError::connect(expired));
    } catch (const std::exception& failure) {
        co_return std::unexpected(TlsError::connect(failure.what()));
    }
}

}  // namespace

// Each kind of error has its own overload, so a new kind does not compile until it is given a text
// here.
std::string TlsError::text() const {
    struct Text {
        std::string operator()(const InvalidUrl& e) const {
            return fill_text(net_texts::invalid_server_url, {e.detail});
        }
        std::string operator()(const Connect& e) const { return fill_text(net_texts::cannot_connect, {e.detail}); }
        std::string operator()(const Handshake& e) const { return fill_text(net_texts::handshake_failed, {e.detail}); }
        std::string operator()(const NoCertificate&) const { return std::string(net_texts::no_certificate); }
        std::string operator()(const ParseCertificate& e) const {
            return fill_text(net_texts::cannot_parse_certificate, {e.detail});
        }
        std::string operator()(const FingerprintMismatch&) const {
            return std::string(net_texts::fingerprint_mismatch);
        }
    };
    return std::visit(Text{}, kind);
}

std::string tls_error_text(const TlsError& error) { return error.text(); }

// Without an expected fingerprint any certificate passes and its fingerprint is merely recorded.
// With one, a mismatch returns before the slot is touched, so the slot keeps what it held.
std::expected<void, std::string> verify_fingerprint(const FingerprintVerifier& verifier, ByteView der) {
    std::string fingerprint = certificate_fingerprint(der);
    if (verifier.expected && *verifier.expected != fingerprint) {
        return std::unexpected(std::string(fingerprint_mismatch_text));
    }
    auto guard = verifier.captured->lock();
    if (!guard) return std::unexpected(std::string(lock_poisoned_text));
    **guard = std::move(fingerprint);
    return {};
}

// Makes no judgement about the certificate: the only refusal possible here is a slot that cannot
// be locked.
std::expected<void, std::string> record_certificate(const CertificateVerifier& verifier, ByteView der) {
    return store_in_slot(verifier.captured, der, lock_poisoned_text);
}

std::expected<TlsConfig, TlsError> build_tls_config(std::shared_ptr<const FingerprintVerifier> verifier) {
    return make_config(std::move(verifier), nullptr);
}

std::expected<TlsConfig, TlsError> build_reader_tls_config(std::shared_ptr<const CertificateVerifier> verifier) {
    return make_config(std::move(verifier), nullptr);
}

std::expected<TlsConfig, TlsError> build_verified_capture_tls_config(std::shared_ptr<const VerifiedCapture> verifier) {
    // The pointer is taken before `verifier` is moved from, as the move leaves it null. It stays
    // valid because the configuration then owns the verifier, and with it the roots.
    const RootStore* roots = verifier->roots.get();
    return make_config(std::move(verifier), roots);
}

std::expected<TlsConfig, TlsError> make_pinned_tls_config(std::string_view fingerprint) {
    return build_tls_config(std::make_shared<FingerprintVerifier>(FingerprintVerifier{std::string(fingerprint)}));
}

// Sets what the certificate must be valid for, which matters only where the chain is verified. An
// address is not sent as the server name, since that TLS extension carries host names only. A
// final dot is removed for both uses, so "example.org." is sent and matched as "example.org".
void prepare_client_connection(SSL* ssl, const TlsServerName& name) {
    if (name.is_ip_address) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.text.c_str());
        return;
    }
    std::string host = name.text.ends_with('.') ? name.text.substr(0, name.text.size() - 1) : name.text;
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
}

// Appends the certificate problem, such as "certificate has expired", when OpenSSL reports only a
// general verification failure. Refusals raised by raise_refusal carry another library number, so
// they skip this step and their words come from the error's own message. `ssl` must still be
// alive, and the error queue is emptied for the next operation on this thread.
std::string handshake_failure_text(const boost::system::error_code& error, const SSL* ssl) {
    std::string text = error.message();
    bool chain_refused = error.category() == asio::error::get_ssl_category() &&
                         ERR_GET_LIB(static_cast<unsigned long>(error.value())) == ERR_LIB_SSL &&
                         ERR_GET_REASON(static_cast<unsigned long>(error.value())) == SSL_R_CERTIFICATE_VERIFY_FAILED;
    long result = SSL_get_verify_result(ssl);
    if (chain_refused && result != X509_V_OK) text += ": " + std::string(X509_verify_cert_error_string(result));
    ERR_clear_error();
    return text;
}

std::expected<HostPort, TlsError> parse_server_url(std::string_view server_url) {
    auto url = parse_url(server_url);
    if (!url) return std::unexpected(TlsError::invalid_url(url_error_text(url.error())));
    if (!url->host || url->host->empty()) return std::unexpected(TlsError::invalid_url("missing host"));
    // An explicit port wins, then the default of the scheme; a scheme without one is an error
    // here, unlike in parse_resource_url.
    auto port = url->port ? url->port : default_port(url->scheme);
    if (!port) return std::unexpected(TlsError::invalid_url("missing port"));
    return HostPort{*url->host, *port};
}

// Differs from parse_server_url in the port: when the address names none, 443 is used whatever the
// scheme.
std::expected<HostPort, TlsError> parse_resource_url(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return std::unexpected(TlsError::invalid_url(url_error_text(url.error())));
    if (!url->host || url->host->empty()) return std::unexpected(TlsError::invalid_url("missing host"));
    return HostPort{*url->host, url->port.value_or(443)};
}

std::expected<TlsServerName, TlsError> tls_server_name(std::string_view host) {
    std::string text(host);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
        if (is_ip_address(text, AF_INET6)) return TlsServerName{text, true};
    } else if (is_ip_address(text, AF_INET) || is_ip_address(text, AF_INET6)) {
        return TlsServerName{text, true};
    } else if (valid_dns_name(text)) {
        return TlsServerName{text, false};
    }
    return std::unexpected(TlsError::invalid_url("invalid dns name"));
}

asio::awaitable<std::expected<void, TlsError>> tls_connect(TlsConfig config, std::string host, std::uint16_t port,
                                                           TlsLimits limits) {
    // No request is passed, so the text that comes back on success is empty and only the outcome
    // matters.
    auto outcome = co_await bounded_exchange(std::move(config), std::move(host), port, std::nullopt, limits);
    if (!outcome) co_return std::unexpected(outcome.error());
    co_return std::expected<void, TlsError>{};
}

asio::awaitable<std::expected<std::string, TlsError>> tls_exchange(TlsConfig config, std::string host,
                                                                   std::uint16_t port, std::string request,
                                                                   TlsLimits limits) {
    co_return co_await bounded_exchange(std::move(config), std::move(host), port, std::move(request), limits);
}

// Succeeds only if the handshake completes with the expected fingerprint. A mismatch comes back as
// a handshake error with the refusal's words in its detail, not as the separate fingerprint
// mismatch kind.
asio::awaitable<std::expected<void, TlsError>> verify_pinned_certificate(std::string server_url,
                                                                         std::string expected_fingerprint,
                                                                         TlsLimits limits) {
    auto target = parse_server_url(server_url);
    if (!target) co_return std::unexpected(target.error());
    auto config = make_pinned_tls_config(expected_fingerprint);
    if (!config) co_return std::unexpected(config.error());
    co_return co_await tls_connect(std::move(*config), std::move(target->host), target->port, limits);
}

asio::awaitable<std::expected<std::string, TlsError>> capture_server_fingerprint(std::string server_url,
                                                                                 TlsLimits limits) {
    auto target = parse_server_url(server_url);
    if (!target) co_return std::unexpected(target.error());
    // The verifier has no expected fingerprint, so the handshake accepts the certificate and
    // records it. This function keeps its own reference because the configuration is moved into
    // the connection, and the slot is read after that has ended.
    auto verifier = std::make_shared<FingerprintVerifier>();
    auto config = build_tls_config(verifier);
    if (!config) co_return std::unexpected(config.error());
    auto connected = co_await tls_connect(std::move(*config), std::move(target->host), target->port, limits);
    if (!connected) co_return std::unexpected(connected.error());
    co_return take_captured(verifier->captured);
}

}  // namespace quorvane
