#pragma once
// Renewing a node's pin: inspect the certificate the node presents now (it must pass the standard
// chain verification against trusted roots), show its facts, and on confirmation inspect again and
// hand back the accepted fingerprint only if the node still presents exactly that certificate.

#include "net/tls.hpp"
#include "net/url.hpp"
#include "vault/vault_error.hpp"
#include "vault/vault_payload.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quorvane {

struct TrustError {
    struct NeedsHttps {};
    struct ProfileChanged {};
    struct CertificateChanged {};
    struct Verification {
        std::string detail;
    };
    std::variant<NeedsHttps, ProfileChanged, CertificateChanged, Verification, VaultError, TlsError> kind;

    static TrustError needs_https() { return {NeedsHttps{}}; }
    static TrustError profile_changed() { return {ProfileChanged{}}; }
    static TrustError certificate_changed() { return {CertificateChanged{}}; }
    static TrustError verification(std::string detail) { return {Verification{std::move(detail)}}; }
    static TrustError vault(VaultError error) { return {std::move(error)}; }
    static TrustError tls(TlsError error) { return {std::move(error)}; }

    std::string text() const;
};

// "certificate recovery requires an HTTPS server profile", "profile changed", "server certificate
// changed during confirmation", "server certificate verification failed: …", or the vault's or the
// TLS error's own text.
std::string trust_error_text(const TrustError& error);

struct CertificateProposal {
    std::string profile_id;
    std::string server_url;
    std::string saved_fingerprint;
    std::string fingerprint;  // of the certificate presented now
    std::string common_name;
    std::string valid_from;
    std::string valid_until;
    bool operator==(const CertificateProposal&) const = default;
};

// The page's form: an object of the seven members, in name order.
nlohmann::json certificate_proposal_to_json(const CertificateProposal& proposal);

struct TrustConfirmation {
    Profile profile;          // the profile given to the confirmation, unchanged
    std::string fingerprint;  // the accepted one
};

// The node's "/health" on the profile's https origin; nothing unless the profile is remote, its URL
// parses with the scheme "https" and no user name or password, and it has a saved fingerprint.
std::optional<Url> health_url(const Profile& profile);

// The accepted fingerprint must equal the proposal's byte for byte.
std::expected<TrustConfirmation, TrustError> accept_confirmed_fingerprint(const Profile& profile,
                                                                          const CertificateProposal& proposal,
                                                                          std::string_view accepted_fingerprint);

struct CaptureClient;

boost::asio::awaitable<std::expected<CertificateProposal, TrustError>> build_certificate_proposal(Profile profile,
                                                                                                  CaptureClient client);

class CertificateTrust {
public:
    // The system's trusted roots, 15 s per request.
    CertificateTrust();
    explicit CertificateTrust(std::shared_ptr<const RootStore> roots,
                              std::chrono::milliseconds request_limit = std::chrono::seconds(15));

    boost::asio::awaitable<std::expected<CertificateProposal, TrustError>> inspect_certificate(Profile profile) const;

    // Checks the profile against what the user saw before any connection, inspects again, and accepts
    // only the fingerprint the node presents now.
    boost::asio::awaitable<std::expected<TrustConfirmation, TrustError>> confirm_certificate(
        Profile profile, std::string server_url, std::string saved_fingerprint, std::string accepted_fingerprint) const;

private:
    std::shared_ptr<const RootStore> roots_;  // none: the system's, read on first use
    std::chrono::milliseconds request_limit_;
};

}  // namespace quorvane
