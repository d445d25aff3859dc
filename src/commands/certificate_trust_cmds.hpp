#pragma once
// Renewing the pin of a profile whose node replaced its certificate: show the certificate the node presents
// now beside the pinned fingerprint, and on the user's confirmation store the accepted fingerprint when the
// node still presents it and the profile is still the one that was shown.

#include <string>

#include "store/command_frame.hpp"
#include "sync/certificate_trust.hpp"

namespace quorvane {

// Under the store lock: "vault is locked" or "profile changed" (no stored profile matches the copy in id,
// server URL, username, kind and pin; name, token and password do not count). On a failed save the old pin
// is put back.
std::expected<void, TrustError> save_confirmed_fingerprint(const TrustConfirmation& outcome, VaultStore& store);

// The CertificateProposal of the certificate the node presents now.
CommandResult inspect_profile_certificate(const SharedVaultStore& state, const std::string& profile_id,
                                          const CertificateTrust& trust = CertificateTrust());
// null once the accepted fingerprint is the profile's pin.
CommandResult confirm_profile_certificate(const SharedVaultStore& state, const std::string& profile_id,
                                          std::string server_url, std::string saved_fingerprint,
                                          std::string accepted_fingerprint,
                                          const CertificateTrust& trust = CertificateTrust());

}  // namespace quorvane
