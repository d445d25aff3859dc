/*
 * Drives one vault store on a single thread against real files in a sandbox, with a counting key
 * derivation and a stepped clock injected so that unlock attempts and timestamps can be checked
 * exactly. Tests unlock, change the data through the store's functions or directly, and then
 * compare memory, error texts and the raw bytes of the vault file. Locking and unlocking again is
 * the way to show that something reached the disk, because a lock empties the data in memory.
 * Files with chosen payloads, and a folder or file put in the way of a path, produce the corrupt,
 * old and failing cases.
 */
#include "vault/vault_store.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/sandbox.hpp"
#include "vault/vault_file.hpp"

namespace quorvane {
namespace {

using namespace std::chrono;
using test::read_file;
using test::write_file;

class VaultStoreTest : public ::testing::Test {
protected:
    // The clock steps 1500 microseconds before it answers, so the first reading in a test is
    // 10:00:00.001500 and the second 10:00:00.003. A timestamp therefore tells which reading it
    // came from. The lambda holds this fixture's address, and copies of the store would step the
    // same tick.
    VaultStoreTest()
        : store(new_vault_store(sandbox.vault_path(), VaultServices{test::counting_derivation(derivations), [this] {
                                                                        tick += 1500us;
                                                                        return tick;
                                                                    }})) {}

    // A failed ASSERT here returns from this helper alone; the calling test runs on with the
    // failure recorded.
    void unlock(std::string_view passphrase = "pass") {
        auto opened = open_or_create_vault(store, passphrase);
        ASSERT_TRUE(opened) << opened.error().text();
    }
    // Success becomes the text "unlocked", so a test that expects an error gets a readable
    // mismatch instead of reading the error of a successful result.
    std::string unlock_error(std::string_view passphrase = "pass") {
        auto opened = open_or_create_vault(store, passphrase);
        return opened ? "unlocked" : opened.error().text();
    }
    // Writes a vault file holding the payload text under the passphrase "pass".
    void write_vault_with_payload(std::string_view payload) {
        // The image is built without a store, which lets a test put text into the file that a
        // store would not write itself. A correct "pass" still decrypts it, so what fails
        // afterwards is the reading of the payload and not the key.
        VaultSalt salt{};
        salt[0] = 9;
        auto key = *derive_vault_key("pass", salt);
        ASSERT_TRUE(write_vault_file(sandbox.vault_path(), *build_vault_image(key, salt, as_bytes(payload))));
    }
    Bytes vault_bytes() const { return read_file(sandbox.vault_path()); }

    // The optional fields are filled too, so comparing a reloaded profile with a new remote()
    // covers them as well as the plain ones.
    static Profile remote(std::string id, std::string name = "node") {
        return Profile{std::move(id), std::move(name), "https://n", "ann",
                       "ff",          "token-1",       "secret-1",  ProfileKind::remote};
    }

    // The store comes last because its initializer uses the sandbox path, the counter and the
    // clock's tick. Members are built in this order and destroyed in reverse, so these outlive the
    // store that refers to them.
    test::Sandbox sandbox;
    int derivations = 0;
    Timestamp tick = sys_days{2025y / 3 / 4} + 10h;
    VaultStore store;
};

// The lock is checked before anything else: renaming the unknown "zzz" answers that the vault is
// locked, not that the profile is missing. A refused call also leaves no trace, neither a data
// folder nor a key derivation.
TEST_F(VaultStoreTest, StartsLockedAndRefusesEveryChange) {
    EXPECT_TRUE(is_vault_locked(store));
    EXPECT_TRUE(vault_file_missing(store));
    EXPECT_EQ(find_profile(store, "a"), nullptr);
    EXPECT_EQ(upsert_profile(store, remote("a")).error().text(), "vault is locked");
    EXPECT_EQ(remove_profile_record(store, "a").error().text(), "vault is locked");
    EXPECT_EQ(rename_profile_record(store, "zzz", "x").error().text(), "vault is locked");
    EXPECT_EQ(write_snapshot_to_contour(store, "a", Snapshot{}, std::nullopt).error().text(), "vault is locked");
    EXPECT_EQ(save_vault_file(store).error().text(), "vault is locked");
    EXPECT_TRUE(store.data.profiles.empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "data"));
    EXPECT_EQ(derivations, 0);
}

// The flag read without the lock follows the key through a failed unlock, unlock and lock; a copy of the
// store has its own, so locking the copy leaves the original's readers seeing it open.
TEST_F(VaultStoreTest, UnlockedFlagFollowsTheKeyAndBelongsToOneStore) {
    // The flag is fetched once and read through every later step, so unlocking and locking have to
    // update this same object rather than replace it.
    auto flag = vault_unlocked_flag(store);
    EXPECT_FALSE(flag->load());
    unlock();
    EXPECT_TRUE(flag->load());
    lock_vault_store(store);
    EXPECT_FALSE(flag->load());
    EXPECT_EQ(unlock_error("Pass"), "wrong passphrase or corrupt vault");
    EXPECT_FALSE(flag->load());
    unlock();
    EXPECT_TRUE(flag->load());

    VaultStore copy = store;
    EXPECT_TRUE(vault_unlocked_flag(copy)->load());
    lock_vault_store(copy);
    EXPECT_FALSE(vault_unlocked_flag(copy)->load());
    EXPECT_TRUE(flag->load());
    copy = store;  // assigning keeps the target's own flag, now holding the source's value
    EXPECT_TRUE(vault_unlocked_flag(copy)->load());
    EXPECT_NE(vault_unlocked_flag(copy), flag);
}

TEST_F(VaultStoreTest, CreatesOnFirstUnlockLocksByWipingTheKeyAndReopens) {
    unlock();
    EXPECT_FALSE(is_vault_locked(store));
    EXPECT_FALSE(vault_file_missing(store));
    EXPECT_TRUE(store.data.sharing_cache_migrated);
    ASSERT_TRUE(upsert_profile(store, remote("a")));
    // Copied now because the same salt must still be there after the lock and after the reopening.
    // Locking clears the key and the data but keeps the salt.
    const VaultSalt salt = *store.salt;

    VaultKey* key_in_place = &*store.key;
    lock_vault_store(store);
    // The key's bytes are zero where the key lived; the optional is then marked absent.
    EXPECT_EQ(*key_in_place, VaultKey{});
    EXPECT_TRUE(is_vault_locked(store));
    EXPECT_EQ(store.data, VaultData{});
    EXPECT_EQ(store.salt, salt);
    // Locking a store that is already locked is allowed and changes nothing.
    lock_vault_store(store);
    EXPECT_EQ(store.data, VaultData{});

    EXPECT_EQ(unlock_error("Pass"), "wrong passphrase or corrupt vault");
    EXPECT_TRUE(is_vault_locked(store));
    unlock();
    ASSERT_EQ(store.data.profiles.size(), 1u);
    EXPECT_EQ(store.data.profiles[0], remote("a"));
    EXPECT_EQ(store.salt, salt);
}

// The columns in the messages count characters read. The empty text fails at column 0, "{}" at its
// second character, and in the last case the JSON ends at character 29, so the stray x is column
// 30.
TEST_F(VaultStoreTest, ACorruptPayloadUnderTheRightKeyLeavesTheStoreLockedAndTheFileUnchanged) {
    const struct {
        std::string_view payload;
        std::string_view text;
    } cases[] = {
        {"", "vault data is corrupt: EOF while parsing a value at line 1 column 0"},
        {"{}", "vault data is corrupt: missing field `profiles` at line 1 column 2"},
        {R"({"profiles":[],"contours":{}}x)", "vault data is corrupt: trailing characters at line 1 column 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        write_vault_with_payload(c.payload);
        const Bytes before = vault_bytes();
        EXPECT_EQ(unlock_error(), c.text);
        EXPECT_TRUE(is_vault_locked(store));
        // The salt read from the file is not kept when the payload fails, so the store stays as it
        // was before the attempt, and the next case starts from the same locked state.
        EXPECT_FALSE(store.salt);
        EXPECT_EQ(save_vault_file(store).error().text(), "vault is locked");
        EXPECT_EQ(vault_bytes(), before);
    }
}

TEST_F(VaultStoreTest, AWrongPassphraseWhileUnlockedKeepsKeyAndData) {
    unlock();
    ASSERT_TRUE(upsert_profile(store, remote("a")));
    EXPECT_EQ(unlock_error("other"), "wrong passphrase or corrupt vault");
    EXPECT_FALSE(is_vault_locked(store));
    EXPECT_EQ(store.data.profiles.size(), 1u);
    // This save needs the key, so its success shows that the failed attempt did not replace or
    // wipe it.
    ASSERT_TRUE(upsert_profile(store, remote("b")));
}

TEST_F(VaultStoreTest, AVaultFileGoneWhileUnlockedIsWrittenAgainFromMemoryNeverEmptied) {
    unlock();
    ASSERT_TRUE(upsert_profile(store, remote("a")));
    std::filesystem::remove(sandbox.vault_path());

    // With the file gone there is nothing to decrypt, yet a wrong passphrase is still refused
    // while the store is unlocked, and the refusal neither recreates the file nor touches the
    // data.
    EXPECT_EQ(unlock_error("other"), "wrong passphrase or corrupt vault");
    EXPECT_FALSE(std::filesystem::exists(sandbox.vault_path()));
    EXPECT_EQ(store.data.profiles.size(), 1u);

    unlock();
    EXPECT_EQ(store.data.profiles.size(), 1u);
    // The profile seen before this line could come from memory alone. The lock empties memory, so
    // finding it afterwards proves that the unlock above wrote it to the new file.
    lock_vault_store(store);
    unlock();
    ASSERT_EQ(store.data.profiles.size(), 1u);
    EXPECT_EQ(store.data.profiles[0].id, "a");
}

TEST_F(VaultStoreTest, EditsProfilesAndSavesEachChange) {
    unlock();
    ASSERT_TRUE(upsert_profile(store, remote("a", "first")));
    ASSERT_TRUE(upsert_profile(store, remote("b")));
    // Upserting an existing id removes the old record and puts the new one at the end: a, b, a
    // leaves b first and the renamed a second.
    ASSERT_TRUE(upsert_profile(store, remote("a", "again")));
    ASSERT_EQ(store.data.profiles.size(), 2u);
    EXPECT_EQ(store.data.profiles[0].id, "b");
    EXPECT_EQ(store.data.profiles[1].name, "again");
    EXPECT_EQ(find_profile(store, "A"), nullptr);
    EXPECT_EQ(find_profile(store, "a")->name, "again");

    Bytes before = vault_bytes();
    auto renamed = rename_profile_record(store, "zzz", "x");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().text(), "profile zzz not found");
    EXPECT_EQ(vault_bytes(), before);
    // The name is stored exactly as given, with its outer spaces and non-ASCII letters.
    ASSERT_TRUE(rename_profile_record(store, "b", "  Узел  "));
    EXPECT_EQ(find_profile(store, "b")->name, "  Узел  ");

    ASSERT_TRUE(upsert_profile(store, remote("abc")));
    ASSERT_TRUE(upsert_profile(store, remote("abcd")));
    // These direct edits live in memory until the removal below saves the whole state; the reload
    // at the end checks that they were written with it.
    store.data.contours["abc"] = Contour{};
    store.data.contours["abcd"] = Contour{};
    store.data.resource_import_receipts["abc:op1"] = 1;
    store.data.resource_import_receipts["abcd:op1"] = 2;
    store.data.resource_import_receipts["abc"] = 3;
    store.data.personal_accounts.edit().push_back({1, "abc", 2, "n", "u", "p", "", "", std::nullopt, "c", "u"});
    // Receipts go by the prefix "abc:" with its colon. So "abc:op1" is removed, while "abcd:op1"
    // and the bare "abc" stay, which leaves two. The personal account that carries "abc" stays as
    // well.
    ASSERT_TRUE(remove_profile_record(store, "abc"));
    EXPECT_EQ(find_profile(store, "abc"), nullptr);
    EXPECT_EQ(find_contour(store, "abc"), nullptr);
    EXPECT_NE(find_contour(store, "abcd"), nullptr);
    EXPECT_EQ(store.data.resource_import_receipts.size(), 2u);
    EXPECT_TRUE(store.data.resource_import_receipts.contains("abcd:op1"));
    EXPECT_EQ(store.data.personal_accounts->size(), 1u);

    // Removing an unknown id succeeds and still saves, unlike renaming one. The data is the same,
    // but the image differs from one save to the next, so changed bytes are the sign that a write
    // took place.
    before = vault_bytes();
    ASSERT_TRUE(remove_profile_record(store, "nobody"));
    EXPECT_NE(vault_bytes(), before);

    lock_vault_store(store);
    unlock();
    EXPECT_EQ(store.data.profiles.size(), 3u);
    EXPECT_EQ(store.data.resource_import_receipts.size(), 2u);
}

// Keeps the order of the records, so the comparisons below check order as well as membership.
template <class T>
std::vector<std::int64_t> ids(const std::vector<T>& records) {
    std::vector<std::int64_t> out;
    for (const auto& record : records) out.push_back(record.id);
    return out;
}

TEST_F(VaultStoreTest, StoresASnapshotWithItsTombstonesAppliedAndKept) {
    unlock();
    Snapshot snapshot;
    snapshot.revision = 42;
    // Both ids exist in each of the nine lists, and a tombstone names one of them, so the survivor
    // shows whether its kind was applied to the right list.
    for (std::int64_t id : {7, 8}) {
        snapshot.entries.push_back(Entry{.id = id, .resource_id = 1, .name = "A"});
        snapshot.folders.push_back(Folder{.id = id});
        snapshot.projects.push_back(Project{.id = id});
        snapshot.resources.push_back(Resource{.id = id});
        snapshot.team_members.push_back(TeamMember{.id = id});
        snapshot.environments.push_back(Environment{.id = id});
        snapshot.project_folders.push_back(ProjectFolder{.id = id});
        snapshot.users.push_back(User{.id = id});
        snapshot.templates.push_back(Template{.id = id});
    }
    snapshot.entries[1].data = json::JsonValue::object();  // the entry fix-up runs
    // A second entry with id 7: one tombstone has to remove both records, not just the first
    // match.
    snapshot.entries.push_back(Entry{.id = 7, .resource_id = 1, .name = "A"});
    // Kinds match exactly, so "Entry" does not remove entry 8, and "certificate" matches no list.
    // The tombstones for "user" and "template" are kept but not applied, which is why those lists
    // still hold 7 and 8.
    snapshot.tombstones = {{"entry", 7},       {"folder", 8},      {"project", 7},        {"resource", 8},
                           {"team_member", 7}, {"environment", 8}, {"project_folder", 7}, {"user", 7},
                           {"template", 8},    {"Entry", 8},       {"certificate", 7}};
    const auto tombstones = snapshot.tombstones;

    ASSERT_TRUE(write_snapshot_to_contour(store, "p", snapshot, "ab12"));
    const Contour* contour = find_contour(store, "p");
    ASSERT_NE(contour, nullptr);
    const Snapshot& stored = contour->snapshot;
    EXPECT_EQ(ids(stored.entries), std::vector<std::int64_t>{8});
    EXPECT_EQ(stored.entries[0].name, "A");
    EXPECT_EQ(ids(stored.folders), std::vector<std::int64_t>{7});
    EXPECT_EQ(ids(stored.projects), std::vector<std::int64_t>{8});
    EXPECT_EQ(ids(stored.resources), std::vector<std::int64_t>{7});
    EXPECT_EQ(ids(stored.team_members), std::vector<std::int64_t>{8});
    EXPECT_EQ(ids(stored.environments), std::vector<std::int64_t>{7});
    EXPECT_EQ(ids(stored.project_folders), std::vector<std::int64_t>{8});
    EXPECT_EQ(ids(stored.users), (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ(ids(stored.templates), (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ(stored.tombstones, tombstones);
    EXPECT_EQ(contour->revision, 42);
    EXPECT_EQ(contour->fingerprint, "ab12");
    // The two stamps are separate clock readings, fetched_at first. The fraction has three digits
    // when it is whole milliseconds and six otherwise: 1500 microseconds gives .001500 and 3000
    // gives .003.
    EXPECT_EQ(contour->fetched_at, "2025-03-04T10:00:00.001500+00:00");
    EXPECT_EQ(contour->checked_at, "2025-03-04T10:00:00.003+00:00");

    // A second write to the same id replaces the contour whole: an absent fingerprint clears the
    // old "ab12" instead of leaving it.
    snapshot.revision = 43;
    ASSERT_TRUE(write_snapshot_to_contour(store, "p", snapshot, std::nullopt));
    EXPECT_EQ(find_contour(store, "p")->revision, 43);
    EXPECT_EQ(find_contour(store, "p")->fingerprint, std::nullopt);
    EXPECT_EQ(store.data.contours.size(), 1u);
}

// The payload lacks sharing_cache_migrated and holds a contour "gone" without a profile. The first
// unlock sets the flag, drops that contour and saves. The second finds nothing to migrate, so the
// file must stay byte for byte the same.
TEST_F(VaultStoreTest, UnlockSavesOnlyWhenAMigrationChangedSomething) {
    write_vault_with_payload(
        R"({"profiles":[{"id":"l","name":"l","server_url":"","username":"local","kind":"local"}],"contours":{"l":{"revision":1,"snapshot":{"revision":1,"users":[],"projects":[],"environments":[],"resources":[],"templates":[{"id":1,"slug":"ssh","name":"SSH","kind":"builtin","schema_json":[{"name":"hosts"}],"instructions_md":"","created_at":"","updated_at":""}],"entries":[{"id":1,"resource_id":1,"name":"e","created_at":"","updated_at":"","data":{"user":"x"}}],"tombstones":[]},"fetched_at":"f"},"gone":{"revision":1,"snapshot":{"revision":1,"users":[],"projects":[],"environments":[],"resources":[],"templates":[],"entries":[],"tombstones":[]},"fetched_at":"f"}}})");
    Bytes before = vault_bytes();
    unlock();
    EXPECT_NE(vault_bytes(), before);
    EXPECT_TRUE(store.data.sharing_cache_migrated);
    EXPECT_EQ(store.data.contours.size(), 1u);
    EXPECT_TRUE(store.data.contours["l"].edit().snapshot.templates[0].schema_json.empty());
    EXPECT_EQ(store.data.contours["l"].edit().snapshot.entries[0].note, "user: x");

    lock_vault_store(store);
    before = vault_bytes();
    unlock();
    EXPECT_EQ(vault_bytes(), before);
    EXPECT_EQ(store.data.contours["l"].edit().snapshot.entries[0].note, "user: x");
}

// The flag is already set here, so contour "x" is kept although no profile has its id. The note is
// filled in memory from the entry's data, and that alone is no reason to write the file.
TEST_F(VaultStoreTest, AFixUpAloneNeverSaves) {
    write_vault_with_payload(
        R"({"sharing_cache_migrated":true,"profiles":[],"contours":{"x":{"revision":1,"snapshot":{"revision":1,"users":[],"projects":[],"environments":[],"resources":[],"templates":[],"entries":[{"id":1,"resource_id":1,"name":"e","created_at":"","updated_at":"","data":{"user":"x"}}],"tombstones":[]},"fetched_at":"f"}}})");
    const Bytes before = vault_bytes();
    unlock();
    EXPECT_EQ(store.data.contours["x"].edit().snapshot.entries[0].note, "user: x");
    EXPECT_EQ(vault_bytes(), before);
}

// The data sits inside three levels (snapshot, resources list, resource), so 124 brackets make 127
// levels, which are accepted, and 125 make 128, which are refused. In the vault the snapshot lies
// three levels deeper still, under the root, the contours and the contour, so the vault's reader
// has to accept 130.
TEST_F(VaultStoreTest, ASnapshotAsDeepAsTheNodeReaderAcceptsReadsBackAfterLockAndUnlock) {
    auto snapshot_with_data = [](std::size_t levels) {
        return R"({"revision":1,"users":[],"projects":[],"environments":[],"resources":[{"id":1,"environment_id":1,"name":"r","template_id":null,"data":)" +
               std::string(levels, '[') + std::string(levels, ']') +
               R"(,"created_at":"","updated_at":""}],"templates":[],"entries":[],"tombstones":[]})";
    };
    ASSERT_FALSE(decode_snapshot(snapshot_with_data(125)));
    auto snapshot = decode_snapshot(snapshot_with_data(124));
    ASSERT_TRUE(snapshot) << snapshot.error().text();

    unlock();
    ASSERT_TRUE(write_snapshot_to_contour(store, "p", *snapshot, std::nullopt));
    lock_vault_store(store);
    unlock();
    ASSERT_NE(find_contour(store, "p"), nullptr);
    EXPECT_EQ(find_contour(store, "p")->snapshot, *snapshot);
}

// A regular file in place of the folder makes the lookup fail with an error other than "no such
// file". Taking that for a missing vault would start a new one, so the unlock stops before it
// derives a key.
TEST_F(VaultStoreTest, AnUnreadablePathIsNeverTakenForAFirstRun) {
    write_file(sandbox.root() / "data", as_bytes("a regular file where the folder should be"));
    EXPECT_FALSE(vault_file_missing(store));
    EXPECT_EQ(unlock_error(), "cannot access vault file: Not a directory");
    EXPECT_TRUE(is_vault_locked(store));
    EXPECT_EQ(derivations, 0);
}

TEST_F(VaultStoreTest, AFailedSaveKeepsTheChangeInMemoryAndTheOldFileByteIdentical) {
    unlock();
    ASSERT_TRUE(upsert_profile(store, remote("a")));
    const Bytes before = vault_bytes();
    // A folder with the temporary file's name makes the save fail before the real vault file is
    // replaced.
    std::filesystem::create_directory(sandbox.root() / "data" / "vault.tmp");

    auto saved = upsert_profile(store, remote("b"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "cannot access vault file: Is a directory");
    EXPECT_EQ(vault_bytes(), before);
    EXPECT_EQ(store.data.profiles.size(), 2u);

    std::filesystem::remove(sandbox.root() / "data" / "vault.tmp");
    // Saving again without repeating the edit is enough, since the failed save left "b" in memory;
    // the reload then finds both profiles.
    ASSERT_TRUE(save_vault_file(store));
    lock_vault_store(store);
    unlock();
    EXPECT_EQ(store.data.profiles.size(), 2u);
}

TEST_F(VaultStoreTest, AFailedFirstSaveLeavesTheNewVaultUnlockedUntilASaveSucceeds) {
    // create_directories is needed because the data folder does not exist before the first save.
    std::filesystem::create_directories(sandbox.root() / "data" / "vault.tmp");
    EXPECT_EQ(unlock_error(), "cannot access vault file: Is a directory");
    EXPECT_FALSE(is_vault_locked(store));
    EXPECT_TRUE(vault_file_missing(store));

    std::filesystem::remove(sandbox.root() / "data" / "vault.tmp");
    // The unlock reported an error but kept the new key, so this ordinary edit can save and
    // thereby creates the vault file. Locking before that would have left no file to reopen.
    ASSERT_TRUE(upsert_profile(store, remote("a")));
    lock_vault_store(store);
    unlock();
    EXPECT_EQ(store.data.profiles.size(), 1u);
}

}  // namespace
}  // namespace quorvane
