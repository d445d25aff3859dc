/*
 * Inspection turns a profile into its health URL, captures the certificate over one verified
 * connection and builds a proposal from that certificate's fields and fingerprint. Confirmation
 * first compares the profile with what the user was shown, then repeats the whole inspection and
 * compares fingerprints. The accepted fingerprint is handed back beside the profile, and no vault
 * is written here, so saving the new pin is left to the caller. Failures from each stage travel in
 * one error variant that is turned into text at the end.
 */
#include "sync/certificate_trust.hpp"

#include "common/text_pattern.hpp"
#include "net/cert.hpp"
#include "sync/certificate_trust_transport.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {

std::string TrustError::text() const {
    // std::visit needs a matching overload for each alternative of kind, so an alternative added
    // to the variant needs its text here as well.
    struct Text {
        std::string operator()(const NeedsHttps&) const { return std::string(sync_texts::recovery_needs_https); }
        std::string operator()(const ProfileChanged&) const { return std::string(sync_texts::profile_changed); }
        std::string operator()(const CertificateChanged&) const { return std::string(sync_texts::certificate_changed); }
        std::string operator()(const Verification& e) const {
            return fill_text(sync_texts::verification_failed, {e.detail});
        }
        std::string operator()(const VaultError& e) const { return e.text(); }
        std::string operator()(const TlsError& e) const { return e.text(); }
    };
    return std::visit(Text{}, kind);
}

std::string trust_error_text(const TrustError& error) { return error.text(); }

nlohmann::json certificate_proposal_to_json(const CertificateProposal& proposal) {
    return {
        {"profile_id", proposal.profile_id},
        {"server_url", proposal.server_url},
        {"saved_fingerprint", proposal.saved_fingerprint},
        {"fingerprint", proposal.fingerprint},
        {"common_name", proposal.common_name},
        {"valid_from", proposal.valid_from},
        {"valid_until", proposal.valid_until},
    };
}

std::optional<Url> health_url(const Profile& profile) {
    auto url = parse_url(profile.server_url);
    if (!url || profile.kind != ProfileKind::remote || url->scheme != "https") return std::nullopt;
    // build_certificate_proposal dereferences the saved fingerprint without a check of its own and
    // relies on this line for it.
    if (!url->username.empty() || !url->password.empty() || !profile.fingerprint) return std::nullopt;
    // The path is replaced, not extended: a base path /app with a query x=1 becomes plain /health,
    // while host and port stay as the profile has them.
    url->path = {"health"};
    url->query.reset();
    url->fragment.reset();
    return std::move(*url);
}

std::expected<TrustConfirmation, TrustError> accept_confirmed_fingerprint(const Profile& profile,
                                                                          const CertificateProposal& proposal,
                                                                          std::string_view accepted_fingerprint) {
    // A node that changed its certificate between the two inspections ends here, because the user
    // agreed to the earlier one.
    if (proposal.fingerprint != accepted_fingerprint) return std::unexpected(TrustError::certificate_changed());
    // The profile goes back still holding its old pin; the new one is only in the second member.
    return TrustConfirmation{profile, std::string(accepted_fingerprint)};
}

boost::asio::awaitable<std::expected<CertificateProposal, TrustError>> build_certificate_proposal(
    Profile profile, CaptureClient client) {
    auto url = health_url(profile);
    // Each refusal of health_url gets this one error, including an unparsable URL, a profile that
    // is not remote and one with no saved fingerprint.
    if (!url) co_return std::unexpected(TrustError::needs_https());
    auto der = co_await capture_presented_certificate(std::move(*url), std::move(client));
    if (!der) co_return std::unexpected(der.error());
    // The fields and the fingerprint come from the same captured bytes, so the proposal cannot mix
    // two certificates.
    auto fields = parse_certificate_fields(*der);
    if (!fields) co_return std::unexpected(TrustError::tls(fields.error()));
    co_return CertificateProposal{
        .profile_id = profile.id,
        .server_url = profile.server_url,
        .saved_fingerprint = *profile.fingerprint,
        .fingerprint = certificate_fingerprint(*der),
        .common_name = fields->common_name,
        .valid_from = fields->not_before,
        .valid_until = fields->not_after,
    };
}

CertificateTrust::CertificateTrust() : CertificateTrust(nullptr) {}

CertificateTrust::CertificateTrust(std::shared_ptr<const RootStore> roots, std::chrono::milliseconds request_limit)
    : roots_(std::move(roots)), request_limit_(request_limit) {}

boost::asio::awaitable<std::expected<CertificateProposal, TrustError>> CertificateTrust::inspect_certificate(
    Profile profile) const {
    // Only a null pointer selects the system's roots. A given store that is empty is passed on and
    // refused by new_verified_capture.
    auto client = new_verified_capture(roots_ ? roots_ : load_system_roots(), request_limit_);
    if (!client) co_return std::unexpected(client.error());
    co_return co_await build_certificate_proposal(std::move(profile), std::move(*client));
}

boost::asio::awaitable<std::expected<TrustConfirmation, TrustError>> CertificateTrust::confirm_certificate(
    Profile profile, std::string server_url, std::string saved_fingerprint, std::string accepted_fingerprint) const {
    if (profile.server_url != server_url) co_return std::unexpected(TrustError::profile_changed());
    // An optional without a value never equals a string, so a profile that has lost its pin is
    // refused as changed, even when the saved fingerprint passed in is empty.
    if (profile.fingerprint != saved_fingerprint) co_return std::unexpected(TrustError::profile_changed());
    // The profile is copied into the inspection because the confirmation below still needs it.
    auto proposal = co_await inspect_certificate(profile);
    if (!proposal) co_return std::unexpected(proposal.error());
    co_return accept_confirmed_fingerprint(profile, *proposal, accepted_fingerprint);
}

}  // namespace quorvane
