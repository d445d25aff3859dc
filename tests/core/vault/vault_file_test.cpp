/*
 * Checks how the vault is sealed, laid out on disk, saved and opened again. A file is an 8-byte
 * magic, a 16-byte salt, a 12-byte nonce, the ciphertext and a 16-byte tag, so it is 52 bytes
 * longer than its payload. The fixture derives a key from a passphrase and a salt, seals payloads
 * with it and writes them into a sandbox; reading derives the key again from the passphrase and
 * the salt found in the file. The tests then damage files, obstruct saves and compare the format
 * with a separate implementation.
 */
#include "vault/vault_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/base64.hpp"
#include "support/command_output.hpp"
#include "support/file_checks.hpp"
#include "support/sandbox.hpp"

namespace quorvane {
namespace {

using test::is_plain_file;
using test::mode_of;
using test::read_file;
using test::Sandbox;
using test::ScopedUmask;
using test::write_file;

// Two digits and the terminating zero fill the buffer. The padding in %02x matters: a byte of 5
// must give "05", or the digits of all later bytes would shift.
std::string hex(ByteView bytes) {
    std::string out;
    for (auto b : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

// Takes at most 16 characters, the size of the salt; the copy does not check the length. A shorter
// text would leave zeros at the end.
VaultSalt salt_of(std::string_view sixteen) {
    VaultSalt salt{};
    std::copy(sixteen.begin(), sixteen.end(), salt.begin());
    return salt;
}

// Keys computed by an independent Argon2id implementation (the interop script's, itself checked against
// the Argon2id vector of RFC 9106 section 5.3) for v=0x13, 19456 KiB, 2 passes, 1 lane, 32 bytes.
TEST(VaultKeyDerivation, MatchesTheReferenceForTheVaultParameters) {
    // The salts are built from string literals, which end at their first zero byte, so the salt of
    // zeros is written as VaultSalt{} instead. An empty passphrase is accepted here like any
    // other.
    const struct {
        std::string_view passphrase;
        VaultSalt salt;
        std::string_view key;
    } cases[] = {
        {"password", salt_of("somesaltsomesalt"), "2b5a10d107998e07580ee5e843bde3f24120e5a3c7839c075ceac02fd4e6097c"},
        {"", VaultSalt{}, "f83320d07b31c7609918e28bff0685160f36cd7c065dd08853937548de9728f4"},
        {"пароль", salt_of("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"),
         "ecf058418ecb907aa229454f041a77480df8f6100f563dbe80e272c4a636c4f3"},
    };
    for (const auto& c : cases) {
        auto key = derive_vault_key(c.passphrase, c.salt);
        ASSERT_TRUE(key);
        EXPECT_EQ(hex(*key), c.key) << c.passphrase;
    }
}

// Every test gets its own sandbox. The salt and key must belong to the passphrase, since reading
// derives the key anew and would otherwise fail on the tag.
class VaultFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        salt = salt_of("0123456789abcdef");
        key = *derive_vault_key(passphrase, salt);
    }

    // Uses the fixture's key and salt as they are at the time of the call. Two images of the same
    // payload differ, because sealing draws a new nonce; value() throws if sealing fails, which
    // fails the test.
    Bytes image_of(std::string_view payload) { return build_vault_image(key, salt, as_bytes(payload)).value(); }

    // Reads the file at the vault path, counting key derivations.
    std::expected<OpenedVaultFile, VaultError> read_back(int& derivations) {
        // Reads with the passphrase member, so a test can try a wrong one by changing that member
        // after the file is written.
        return read_vault_file(sandbox.vault_path(), passphrase, test::counting_derivation(derivations));
    }

    Sandbox sandbox;
    std::string passphrase = "correct horse";
    VaultSalt salt{};
    VaultKey key{};
};

TEST_F(VaultFileTest, LaysOutMagicSaltNonceCiphertextAndTag) {
    const std::string payload = R"({"profiles":[],"contours":{}})";
    ASSERT_TRUE(write_vault_file(sandbox.vault_path(), image_of(payload)));
    Bytes first = read_file(sandbox.vault_path());
    // The same payload is saved again with the same key and salt, so whatever differs between the
    // two files comes from the save itself.
    ASSERT_TRUE(write_vault_file(sandbox.vault_path(), image_of(payload)));
    Bytes second = read_file(sandbox.vault_path());

    // 52 is 8 + 16 + 12 + 16 for magic, salt, nonce and tag. The ciphertext is as long as the
    // payload, here 29 bytes, which makes 81.
    ASSERT_EQ(first.size(), 52 + payload.size());
    EXPECT_EQ(as_text(ByteView(first).first(8)), "QORVLT01");
    EXPECT_TRUE(std::equal(salt.begin(), salt.end(), first.begin() + 8));
    ASSERT_EQ(second.size(), first.size());
    // Bytes 0 to 23 are magic and salt and stay the same. The nonce in bytes 24 to 35 has to
    // change, because the key does not change between saves; the ciphertext and tag change with
    // it.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 24, second.begin()));
    EXPECT_NE(Bytes(first.begin() + 24, first.begin() + 36), Bytes(second.begin() + 24, second.begin() + 36));
    EXPECT_NE(Bytes(first.begin() + 36, first.end()), Bytes(second.begin() + 36, second.end()));

    int derivations = 0;
    auto opened = read_back(derivations);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(as_text(opened->payload()), payload);
    // The salt and the key come back with the payload; they are what build_vault_image needs for
    // another save without a new derivation.
    EXPECT_EQ(opened->salt, salt);
    EXPECT_EQ(opened->key, key);
    EXPECT_EQ(derivations, 1);
}

TEST_F(VaultFileTest, RefusesShortTamperedAndForeignFilesWithTheirTexts) {
    const Bytes good = image_of("{\"profiles\":[],\"contours\":{}}");
    // Flips the lowest bit of one byte in a copy, so the good image stays whole for the other
    // cases.
    auto flipped = [&](std::size_t offset) {
        Bytes bytes = good;
        bytes[offset] ^= 0x01;
        return bytes;
    };
    auto prefix = [&](std::size_t length) { return Bytes(good.begin(), good.begin() + length); };
    // The count shows how far a read got: 0 means it was refused by length or magic before the
    // slow derivation. Past the 24 bytes of magic and salt one more byte is enough to derive. What
    // remains must exceed the 12-byte nonce: 36 bytes leave 12 and are invalid, while 37 leave 13
    // and fail on the tag. A changed salt byte gives another key, so it too ends at the tag.
    const struct {
        std::string_view name;
        Bytes file;
        std::string_view text;
        int derivations;
    } cases[] = {
        {"empty", {}, "invalid vault file", 0},
        {"magic alone", prefix(8), "invalid vault file", 0},
        {"24 bytes", prefix(24), "invalid vault file", 0},
        {"25 bytes", prefix(25), "invalid vault file", 1},
        {"30 bytes", prefix(30), "invalid vault file", 1},
        {"36 bytes", prefix(36), "invalid vault file", 1},
        {"37 bytes", prefix(37), "wrong passphrase or corrupt vault", 1},
        {"40 bytes", prefix(40), "wrong passphrase or corrupt vault", 1},
        {"51 bytes", prefix(51), "wrong passphrase or corrupt vault", 1},
        {"magic byte", flipped(3), "invalid vault file", 0},
        {"salt byte", flipped(8), "wrong passphrase or corrupt vault", 1},
        {"last salt byte", flipped(23), "wrong passphrase or corrupt vault", 1},
        {"nonce byte", flipped(24), "wrong passphrase or corrupt vault", 1},
        {"ciphertext byte", flipped(40), "wrong passphrase or corrupt vault", 1},
        {"tag byte", flipped(good.size() - 1), "wrong passphrase or corrupt vault", 1},
        {"one byte more",
         [&] {
             Bytes b = good;
             // The tag is taken from the end of the file, so an extra byte shifts it and the check
             // fails.
             b.push_back(0);
             return b;
         }(),
         "wrong passphrase or corrupt vault", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(sandbox.vault_path(), c.file);
        int derivations = 0;
        auto opened = read_back(derivations);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().text(), c.text);
        EXPECT_EQ(derivations, c.derivations);
    }

    // The file is intact and the passphrase differs in the case of one letter. The text is the
    // same as for a damaged file, as a failed tag cannot tell the two apart.
    write_file(sandbox.vault_path(), good);
    passphrase = "Correct horse";
    int derivations = 0;
    auto opened = read_back(derivations);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "wrong passphrase or corrupt vault");
}

TEST_F(VaultFileTest, ATagValidFileOf52BytesCarriesAnEmptyPayload) {
    ASSERT_TRUE(write_vault_file(sandbox.vault_path(), image_of("")));
    // The smallest file that opens: 24 bytes of magic and salt, then 28 of nonce and tag. The
    // 51-byte prefix in the test above is one byte short of it.
    EXPECT_EQ(read_file(sandbox.vault_path()).size(), 52u);
    int derivations = 0;
    auto opened = read_back(derivations);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->payload().empty());
}

TEST_F(VaultFileTest, SavesThroughA0600TemporaryFileOverAnyLeftover) {
    const auto temp = sandbox.root() / "data" / "vault.tmp";
    EXPECT_EQ(vault_temp_path(sandbox.vault_path()), temp);
    // At 71 bytes the leftover is longer than the 54-byte vault, and its mode is then set to 0644.
    // Reusing it without truncating it or resetting its mode would show in the size or mode checks
    // below.
    write_file(temp, as_bytes("leftover of an interrupted save, longer than the new vault file will be"));
    ::chmod(temp.c_str(), 0644);

    ASSERT_TRUE(write_vault_file(sandbox.vault_path(), image_of("{}")));
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(read_file(sandbox.vault_path()).size(), 54u);
    struct stat info {};
    ASSERT_EQ(::stat(sandbox.vault_path().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Another local process may plant a link at the temporary name: the save replaces the link itself and
// never writes, truncates or re-modes the file it points to, nor creates the one a dangling link names.
TEST_F(VaultFileTest, ALinkPlantedAtTheTemporaryNameIsReplacedNotFollowed) {
    const auto temp = vault_temp_path(sandbox.vault_path());
    const auto victim = sandbox.root() / "victim";
    const auto missing = sandbox.root() / "missing";
    // These 58 bytes outrun the 54-byte image, so a write through the link would change the
    // content even if it did not truncate the file.
    const ByteView victim_text = as_bytes("the user's other file, longer than the vault image will be");
    const Bytes victim_bytes(victim_text.begin(), victim_text.end());
    write_file(victim, victim_bytes);
    ::chmod(victim.c_str(), 0644);
    const Bytes image = image_of("{}");

    for (const auto& target : {victim, missing}) {
        SCOPED_TRACE(target.filename().string());
        // The link has to exist before the save, so its folder is made here and not by the save.
        // Removing the old name first keeps create_symlink from failing on an existing path.
        std::filesystem::create_directories(temp.parent_path());
        std::filesystem::remove(temp);
        std::filesystem::create_symlink(target, temp);

        ASSERT_TRUE(write_vault_file(sandbox.vault_path(), image));
        // Had the link been moved into place, the vault itself would now be a link to the victim.
        EXPECT_TRUE(is_plain_file(sandbox.vault_path()));
        EXPECT_EQ(mode_of(sandbox.vault_path()), 0600u);
        EXPECT_EQ(read_file(sandbox.vault_path()), image);
        // symlink_status looks at the name itself. A plain exists() follows links and would report
        // a dangling one as absent while it was still there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
        EXPECT_EQ(read_file(victim), victim_bytes);
        EXPECT_EQ(mode_of(victim), 0644u);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
    }
}

TEST_F(VaultFileTest, FoldersASaveCreatesAreOwnerOnlyWhateverTheUmaskAndFoldersThatExistAreLeftAlone) {
    ::chmod(sandbox.root().c_str(), 0751);
    const auto path = sandbox.root() / "outer" / "inner" / "vault.bin";
    {
        // With a umask of 0 nothing is masked out, so the modes below are those the save asks for.
        // The scope ends before the checks, giving back the previous umask.
        ScopedUmask permissive(0);
        ASSERT_TRUE(write_vault_file(path, image_of("{}")));
    }
    // 0751 is neither a usual default nor the 0700 given to new folders, so a change to the
    // existing folder would show.
    EXPECT_EQ(mode_of(sandbox.root()), 0751u);
    EXPECT_EQ(mode_of(sandbox.root() / "outer"), 0700u);
    EXPECT_EQ(mode_of(sandbox.root() / "outer" / "inner"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(VaultFileTest, AFailedSaveLeavesTheOldVaultByteIdentical) {
    ASSERT_TRUE(write_vault_file(sandbox.vault_path(), image_of("old")));
    const Bytes old = read_file(sandbox.vault_path());

    // A folder under the temporary name blocks the save before the vault is touched, which the
    // comparison with the old bytes confirms.
    std::filesystem::create_directory(sandbox.root() / "data" / "vault.tmp");
    auto saved = write_vault_file(sandbox.vault_path(), image_of("new"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "cannot access vault file: Is a directory");
    EXPECT_EQ(read_file(sandbox.vault_path()), old);

    write_file(sandbox.root() / "blocker", as_bytes("a file where a folder should be"));
    // The parent path is a regular file, so the folder for the vault cannot be made.
    saved = write_vault_file(sandbox.root() / "blocker" / "vault.bin", image_of("new"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "cannot access vault file: Not a directory");

    // A bare file name has an empty parent path. It is refused with a text of its own instead of
    // being taken relative to the working directory.
    saved = write_vault_file("vault.bin", image_of("new"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "cannot access vault file: no parent directory");
}

TEST_F(VaultFileTest, OnlyAMissingFileCountsAsMissing) {
    // The result is a bool or an error, and an error equals neither true nor false. A path that
    // cannot be examined is therefore not mistaken for a vault that does not exist yet.
    EXPECT_EQ(vault_file_exists(sandbox.vault_path()), false);
    write_file(sandbox.vault_path(), as_bytes("x"));
    EXPECT_EQ(vault_file_exists(sandbox.vault_path()), true);

    auto through_file = vault_file_exists(sandbox.vault_path() / "vault.bin");
    ASSERT_FALSE(through_file);
    EXPECT_EQ(through_file.error().text(), "cannot access vault file: Not a directory");

    // A folder exists at this path but cannot be read as a file, so the error comes before the key
    // derivation.
    std::filesystem::create_directories(sandbox.root() / "folder");
    int derivations = 0;
    auto opened = read_vault_file(sandbox.root() / "folder", passphrase, test::counting_derivation(derivations));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "cannot access vault file: Is a directory");
    EXPECT_EQ(derivations, 0);
}

TEST(VaultCipher, SealsAndOpensAndRefusesSealedBytesTooShort) {
    VaultKey key{};
    key[0] = 7;
    auto sealed = encrypt_vault_payload(key, as_bytes("payload"));
    ASSERT_TRUE(sealed);
    // Nonce, ciphertext and tag make 12 + 7 + 16 = 35 bytes; the magic and salt belong to the file
    // image and are not part of this.
    ASSERT_EQ(sealed->size(), 12u + 7u + 16u);
    EXPECT_EQ(as_text(*decrypt_vault_payload(key, *sealed)), "payload");

    // The same borders as for whole files, less their 24 leading bytes: 12 bytes are a nonce with
    // nothing after it, and 27 are one short of nonce plus tag.
    EXPECT_EQ(decrypt_vault_payload(key, ByteView(*sealed).first(12)).error().text(), "invalid vault file");
    EXPECT_EQ(decrypt_vault_payload(key, ByteView(*sealed).first(27)).error().text(),
              "wrong passphrase or corrupt vault");
    key[0] = 8;
    EXPECT_EQ(decrypt_vault_payload(key, *sealed).error().text(), "wrong passphrase or corrupt vault");
}

// The interop script: an independent implementation of the file format on Node.js.
class VaultInteropTest : public VaultFileTest {
protected:
    // The arguments go to a shell unchanged, so callers put single quotes around values, which
    // must not contain one themselves. Error output is merged into the result, so a script failure
    // shows up in the comparison.
    std::string node(const std::string& arguments) {
        const std::string script = std::string(QUORVANE_VAULT_INTEROP_DIR) + "/vault.mjs";
        return test::command_output("node '" + script + "' " + arguments + " 2>&1");
    }
    // The base set-up must run for the key and salt. A fatal failure here makes GoogleTest skip
    // the test body, so missing packages give this message and not a puzzling mismatch.
    void SetUp() override {
        VaultFileTest::SetUp();
        if (!std::filesystem::exists(std::string(QUORVANE_VAULT_INTEROP_DIR) + "/node_modules/@noble/hashes")) {
            FAIL() << "the interop script's packages are missing: run scripts/setup.sh";
        }
    }
};

TEST_F(VaultInteropTest, AnIndependentImplementationOpensOurFilesAndWeOpenItsFiles) {
    // The script proves itself first; otherwise a mismatch further on could be its own error.
    ASSERT_EQ(node("selfcheck"), "ok\n");
    const std::string payload = R"({"profiles":[{"id":"ä"}],"contours":{}})";
    ASSERT_TRUE(write_vault_file(sandbox.vault_path(), image_of(payload)));
    EXPECT_EQ(node("open '" + passphrase + "' '" + sandbox.vault_path().string() + "'"), payload);

    const auto plain = sandbox.root() / "plain.json";
    // The added word sets the script's payload apart from ours. If sealing left our earlier file
    // in place, the final comparison would fail.
    write_file(plain, as_bytes(payload + " theirs"));
    // The script prints nothing on success, and its errors would appear in this output.
    ASSERT_EQ(node("seal '" + passphrase + "' '" + plain.string() + "' '" + sandbox.vault_path().string() + "'"), "");
    int derivations = 0;
    auto opened = read_back(derivations);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(as_text(opened->payload()), payload + " theirs");
}

}  // namespace
}  // namespace quorvane
