/*
 * Covers the recovery of a profile whose node has changed its certificate. An inspection reports
 * the pinned and the presented fingerprint, and a confirmation contacts the node again and stores
 * the new pin only if both the certificate and the profile are still what the page showed. The
 * tests start with the old certificate pinned and the new one presented, then change the profile,
 * the node's answer or the vault between those steps.
 */
#include "commands/certificate_trust_cmds.hpp"

#include <gtest/gtest.h>

#include "commands/profile_cmds.hpp"
#include "support/node_fixture.hpp"

namespace quorvane {
namespace {

using namespace test;

// A profile added while the node presented `leaf`; the node has since rotated to `rotated`.
class CertificateTrustCommandsTest : public NodeFixture {
protected:
    // The order matters: adding the profile pins the certificate presented at that moment, so the
    // rotation has to come after it. A failure throws because ASSERT macros can't be used in a
    // constructor.
    CertificateTrustCommandsTest() {
        auto summary = add_profile(state, node.url(), "ann", "pw", std::nullopt, limits);
        if (!summary) throw std::runtime_error(summary.error());
        id = summary->at("id").get<std::string>();
        node.set_certificate(rotated);
    }

    // Sends the leaf's fingerprint as the pin the page saw, and the node's own address unless
    // another is given. Success reads "null".
    std::string confirm(const std::string& accepted, std::string server_url = "") {
        return text(confirm_profile_certificate(state, id, server_url.empty() ? node.url() : server_url,
                                                leaf.fingerprint(), accepted, trust));
    }
    // Runs `change` on the store while the node is inspected during the confirmation.
    void during_inspection(std::function<void(VaultStore&)> change) {
        node.route("GET", "/health", [this, change](const NodeRequest&) {
            change(*store());
            return NodeReply::json(200, R"({"ok":true})");
        });
    }

    test::TestCertificate rotated = issue_for_loopback("rotated.test");
    CertificateTrust trust{ca.roots(), 60s};  // a limit that no test reaches
    std::string id;
};

TEST_F(CertificateTrustCommandsTest, AfterARotationOnlyTheCertificateTheNodePresentsIsAccepted) {
    // Shows the starting point: with the old pin in place a sync fails in the handshake.
    EXPECT_EQ(text(sync_profile(state, id, limits)),
              "network error: error sending request (" + node.url() +
                  "/api/sync/snapshot); причина: tls handshake failed: server fingerprint mismatch");

    auto proposal = inspect_profile_certificate(state, id, trust);
    ASSERT_TRUE(proposal) << proposal.error();
    EXPECT_EQ(proposal->at("profile_id"), id);
    EXPECT_EQ(proposal->at("server_url"), node.url());
    EXPECT_EQ(proposal->at("saved_fingerprint"), leaf.fingerprint());
    EXPECT_EQ(proposal->at("fingerprint"), rotated.fingerprint());
    EXPECT_EQ(proposal->at("common_name"), "rotated.test");

    // Each refusal has its own cause: first the accepted fingerprint isn't the one presented, then
    // the address isn't the profile's. Neither may touch the saved pin.
    EXPECT_EQ(confirm(leaf.fingerprint()), "server certificate changed during confirmation");
    EXPECT_EQ(confirm(rotated.fingerprint(), "https://127.0.0.1:1"), "profile changed");
    EXPECT_EQ(reopened().profiles.at(0).fingerprint, leaf.fingerprint());

    // A rename doesn't count as a change of the profile. It must survive too, so the confirmation
    // has to update the current record and not write back the copy it read earlier.
    during_inspection([&](VaultStore& store) { stored_profile(store, id)->name = "Переименован"; });
    EXPECT_EQ(confirm(rotated.fingerprint()), "null");
    const Profile profile = reopened().profiles.at(0);
    EXPECT_EQ(profile.fingerprint, rotated.fingerprint());
    EXPECT_EQ(profile.name, "Переименован");
    EXPECT_EQ(profile.token, "t1");
    // The sync that failed at the start now works with the token from the first sign-in.
    EXPECT_EQ(text(sync_profile(state, id, limits)), R"({"changed":true,"revision":5})");
}

TEST_F(CertificateTrustCommandsTest, ASignInMeanwhileKeepsItsTokenAndARemovalIsAChange) {
    during_inspection([&](VaultStore& store) { stored_profile(store, id)->token = "t2"; });
    EXPECT_EQ(confirm(rotated.fingerprint()), "null");
    EXPECT_EQ(reopened().profiles.at(0).token, "t2");
    EXPECT_EQ(reopened().profiles.at(0).fingerprint, rotated.fingerprint());

    // The page still shows the old pin: the profile it saw has changed.
    EXPECT_EQ(confirm(rotated.fingerprint()), "profile changed");

    // Puts the old pin back so that the page's view is right again and the removal alone causes
    // the refusal.
    stored_profile(*store(), id)->fingerprint = leaf.fingerprint();
    during_inspection([&](VaultStore& store) { EXPECT_TRUE(remove_profile_record(store, id)); });
    EXPECT_EQ(confirm(rotated.fingerprint()), "profile changed");
    // The confirmation must not bring the removed profile back.
    EXPECT_TRUE(reopened().profiles.empty());
}

TEST_F(CertificateTrustCommandsTest, AFailedSavePutsTheOldPinBack) {
    // Everything up to the save succeeds, so the new pin has to be taken back out of memory.
    break_saves();
    EXPECT_EQ(confirm(rotated.fingerprint()), "cannot access vault file: Is a directory");
    EXPECT_EQ(stored(id).fingerprint, leaf.fingerprint());
}

TEST_F(CertificateTrustCommandsTest, OnlyAPinnedHttpsProfileCanBeRecovered) {
    store_remote("plain");
    // Only the address is changed, to plain HTTP, where there is no certificate to recover.
    stored_profile(*store(), "plain")->server_url = "http://127.0.0.1:1";
    EXPECT_EQ(text(inspect_profile_certificate(state, "plain", trust)),
              "certificate recovery requires an HTTPS server profile");
    EXPECT_EQ(text(inspect_profile_certificate(state, "zz", trust)), "profile zz not found");
    // Comes last because a locked vault refuses both commands, even for the profile that worked
    // before.
    lock_vault_store(*store());
    EXPECT_EQ(text(inspect_profile_certificate(state, id, trust)), "vault is locked");
    EXPECT_EQ(confirm(rotated.fingerprint()), "vault is locked");
}

}  // namespace
}  // namespace quorvane
