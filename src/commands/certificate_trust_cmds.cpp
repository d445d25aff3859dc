/*
 * Shows the certificate a node presents now and, once the user confirms, makes the accepted
 * fingerprint the profile's pin. Both tasks copy the profile out of the store first and talk to
 * the node with that copy, so the store can change while they wait. The confirming task then takes
 * the store lock and saves only if a stored profile still matches the copy.
 */
#include "commands/certificate_trust_cmds.hpp"

#include <algorithm>

#include "store/remote_session.hpp"

namespace quorvane {
namespace {

// Hands back the profile by value, so the tasks can keep using it after the read ends and the
// store moves on.
std::expected<Profile, std::string> profile_for_trust(const SharedVaultStore& state, const std::string& profile_id) {
    return read_with_unlocked_store(state, [&](const VaultStore& store) -> std::expected<Profile, std::string> {
        auto profile = require_profile(store, profile_id);
        if (!profile) return fail_with(profile.error());
        return std::move(*profile);
    });
}

// The old pin is part of the match. If a copy was taken with pin A and another confirmation stores
// B meanwhile, the match fails and B stays in place.
bool matches_copy(const Profile& stored, const Profile& copy) {
    return stored.id == copy.id && stored.server_url == copy.server_url && stored.username == copy.username &&
           stored.kind == copy.kind && stored.fingerprint == copy.fingerprint;
}

// The trust object is held by reference across the wait, so it must outlive the task; the state
// and the profile id are the task's own copies.
boost::asio::awaitable<CommandResult> inspect_task(SharedVaultStore state, std::string profile_id,
                                                   const CertificateTrust& trust) {
    auto profile = profile_for_trust(state, profile_id);
    if (!profile) co_return std::unexpected(std::move(profile.error()));
    auto proposal = co_await trust.inspect_certificate(std::move(*profile));
    if (!proposal) co_return fail_with(proposal.error());
    co_return certificate_proposal_to_json(*proposal);
}

boost::asio::awaitable<CommandResult> confirm_task(SharedVaultStore state, std::string profile_id,
                                                   std::string server_url, std::string saved_fingerprint,
                                                   std::string accepted_fingerprint, const CertificateTrust& trust) {
    auto profile = profile_for_trust(state, profile_id);
    if (!profile) co_return std::unexpected(std::move(profile.error()));
    auto outcome = co_await trust.confirm_certificate(std::move(*profile), std::move(server_url),
                                                      std::move(saved_fingerprint), std::move(accepted_fingerprint));
    if (!outcome) co_return fail_with(outcome.error());
    // The lock is taken only after the node has answered, and the guard lives to the end of the
    // task, so the match, the new pin and the save form one step.
    auto guard = lock_store(state);
    if (!guard) co_return std::unexpected(std::move(guard.error()));
    if (auto saved = save_confirmed_fingerprint(*outcome, **guard); !saved) co_return fail_with(saved.error());
    co_return nullptr;
}

}  // namespace

std::expected<void, TrustError> save_confirmed_fingerprint(const TrustConfirmation& outcome, VaultStore& store) {
    // The vault may have been locked while the node was being asked, so an unlocked store at the
    // start of the task proves nothing here.
    if (is_vault_locked(store)) return std::unexpected(TrustError::vault(VaultError::locked()));
    auto& profiles = store.data.profiles;
    auto match = std::find_if(profiles.begin(), profiles.end(),
                              [&](const Profile& stored) { return matches_copy(stored, outcome.profile); });
    if (match == profiles.end()) return std::unexpected(TrustError::profile_changed());
    // The save works on the store in memory, so the pin changes there first and the old one,
    // possibly absent, is kept to be put back if the save fails.
    std::optional<std::string> old_fingerprint = std::exchange(match->fingerprint, outcome.fingerprint);
    if (auto saved = save_vault_file(store); !saved) {
        match->fingerprint = std::move(old_fingerprint);
        return std::unexpected(TrustError::vault(std::move(saved.error())));
    }
    return {};
}

CommandResult inspect_profile_certificate(const SharedVaultStore& state, const std::string& profile_id,
                                          const CertificateTrust& trust) {
    return run_command_task(inspect_task(state, profile_id, trust));
}

CommandResult confirm_profile_certificate(const SharedVaultStore& state, const std::string& profile_id,
                                          std::string server_url, std::string saved_fingerprint,
                                          std::string accepted_fingerprint, const CertificateTrust& trust) {
    return run_command_task(confirm_task(state, profile_id, std::move(server_url), std::move(saved_fingerprint),
                                         std::move(accepted_fingerprint), trust));
}

}  // namespace quorvane
