// After a lock no copy of a stored secret stays anywhere in the process's memory: every text of the payload
// is overwritten before it is freed, whichever way it came in (commands, a node's snapshot, the vault file).

#include <gtest/gtest.h>

#include "support/sandbox.hpp"
#include "support/secret_scan.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using test::SplitSecret;

// A snapshot holding the secret in each kind of text a node sends: an entry's password, one-time secret
// and note, a resource's data (a value, a list element and a member name), a cached site's password, an
// authenticator's secret, a generated password, and an entry of the older form whose data the fix-up
// folds into its password and note. Fifteen copies with the profile's two and the personal account's two.
Snapshot snapshot_holding(const SplitSecret& secret) {
    Snapshot snapshot;
    Entry entry;
    entry.id = 1;
    entry.resource_id = 1;
    entry.name = "mail";
    entry.password = secret.text();
    entry.otp_secret = secret.text();
    entry.note = secret.text();
    snapshot.entries.push_back(std::move(entry));

    Entry older;
    older.id = 2;
    older.resource_id = 1;
    older.name = "older";
    older.data = JsonValue::object();
    (*older.data)["secret"] = secret.text();
    (*older.data)["extra"] = secret.text();
    snapshot.entries.push_back(std::move(older));

    Resource resource;
    resource.id = 1;
    resource.name = "server";
    resource.data = JsonValue::object();
    resource.data["password"] = secret.text();
    JsonValue list = JsonValue::array();
    list.push_back(JsonValue(secret.text()));
    resource.data["list"] = std::move(list);
    resource.data[secret.text()] = 1;
    snapshot.resources.push_back(std::move(resource));

    CachedSite site;
    site.site.id = 7;
    site.site.url = "https://s.example";
    site.password = secret.text();
    snapshot.sites.push_back(std::move(site));
    CachedAuthenticator authenticator;
    authenticator.authenticator.id = 8;
    authenticator.secret = secret.text();
    snapshot.authenticators.push_back(std::move(authenticator));
    GeneratedPassword generated;
    generated.id = 9;
    generated.password = secret.text();
    snapshot.generated_passwords.push_back(std::move(generated));
    return snapshot;
}

TEST(SecretsAfterLockTest, NoCopyOfAStoredSecretStaysInMemoryOnceTheVaultIsLocked) {
    const SplitSecret secret(73);
    test::Sandbox sandbox;
    VaultStore store = new_vault_store(sandbox.vault_path());
    ASSERT_TRUE(open_or_create_vault(store, "pass"));

    Profile profile{"p", "node", "https://n", "ann", std::nullopt, secret.text(), secret.text(), ProfileKind::remote};
    ASSERT_TRUE(upsert_profile(store, std::move(profile)));
    ASSERT_TRUE(write_snapshot_to_contour(store, "p", snapshot_holding(secret), std::nullopt));
    PersonalAccount account;
    account.id = 1;
    account.profile_id = "p";
    account.password = secret.text();
    account.otp_secret = secret.text();
    store.data.personal_accounts.edit().push_back(std::move(account));
    ASSERT_TRUE(save_vault_file(store));

    // Locked, unlocked again from the file, changed and saved.
    lock_vault_store(store);
    ASSERT_TRUE(open_or_create_vault(store, "pass"));
    ASSERT_TRUE(rename_profile_record(store, "p", "renamed"));
    const std::size_t unlocked = secret.copies_in_memory();
    EXPECT_GE(unlocked, 15u);

    lock_vault_store(store);
    auto locked = secret.locate_copies();
    EXPECT_EQ(locked.count(), 0u) << unlocked << " while unlocked; after the lock " << locked;
}

}  // namespace
}  // namespace quorvane
