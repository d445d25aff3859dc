/*
 * Tests the update signature check against minisign keys and signatures, which are passed as
 * settings: the base64 of the whole minisign file text. UpdateVerifier::start checks the forms,
 * the key id and the signed trusted comment, update takes the package bytes in pieces, and finish
 * decides on the package signature; verify_update_file does the same for a file. Most helpers turn
 * results into text, so a test names the exact stage that must refuse. Both signature algorithms
 * are covered, with libsodium and the minisign program as independent judges.
 */
#include "updater/update_signature.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "support/sandbox.hpp"
#include "support/update_fixtures.hpp"
#include "updater/update_texts.hpp"

namespace quorvane {
namespace {

using test::MinisignAlgorithm;
using test::MinisignSignature;

// The i / 977 term moves the pattern on every 977 bytes, so it does not simply repeat every 256.
// Byte 0 is 0, while byte 1024 is (1024 * 131 + 1) & 0xff = 1.
std::string package_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 977) & 0xff);
    return bytes;
}

// The verifier fed the data in pieces of `piece` bytes.
std::expected<void, std::string> verify_in_pieces(std::string_view key, std::string_view signature,
                                                  std::string_view data, std::size_t piece) {
    // The key, the signature's form and its trusted comment are judged here, so those errors come
    // back before any data is fed.
    auto verifier = UpdateVerifier::start(key, signature);
    if (!verifier) return std::unexpected(verifier.error());
    // piece must be above zero or the loop would not advance. substr shortens the last piece, and
    // empty data skips update altogether and goes straight to finish.
    for (std::size_t at = 0; at < data.size(); at += piece) verifier->update(as_bytes(data.substr(at, piece)));
    return verifier->finish();
}

// Success becomes a text of its own, so one comparison serves both outcomes and a failing test
// prints the reason.
std::string error_of(const std::expected<void, std::string>& result) {
    return result ? std::string("verified") : result.error();
}

// Runs each test once per algorithm. The members are initialized in order, and the signature needs
// both the key and the data above it.
class Signatures : public testing::TestWithParam<MinisignAlgorithm> {
protected:
    test::MinisignKeyPair key = test::make_minisign_key();
    // 204803 bytes: three pieces of 64 KiB and a shorter rest of 8195, so the last piece is a
    // partial one.
    std::string data = package_bytes(200 * 1024 + 3);
    MinisignSignature signature = test::sign_minisign(key, as_bytes(data), GetParam());
};

TEST_P(Signatures, VerifyInAnyPieces) {
    // Pieces of 7 bytes do not line up with the 128-byte blocks of the hashes, so bytes must be
    // carried over between calls. The last size passes everything in one call.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(64 * 1024), data.size()}) {
        EXPECT_EQ(error_of(verify_in_pieces(key.public_key_setting(), signature.setting(), data, piece)), "verified")
            << piece;
    }
}

TEST_P(Signatures, VerifyAFileReadInPieces) {
    test::Sandbox sandbox;
    auto path = sandbox.root() / "quorvane.tar.gz";
    test::write_file(path, as_bytes(data));
    EXPECT_EQ(error_of(verify_update_file(path, key.public_key_setting(), signature.setting())), "verified");
}

TEST_P(Signatures, EmptyDataVerifies) {
    auto empty = test::sign_minisign(key, {}, GetParam());
    EXPECT_EQ(error_of(verify_in_pieces(key.public_key_setting(), empty.setting(), "", 1)), "verified");
}

// The signature is left as it was, so start succeeds and the refusal has to come from finish.
TEST_P(Signatures, OtherDataIsRefused) {
    struct Change {
        const char* name;
        std::function<void(std::string&)> apply;
    };
    const std::vector<Change> changes = {
        {"first byte flipped", [](std::string& d) { d.front() ^= 1; }},
        {"middle byte flipped", [](std::string& d) { d[d.size() / 2] ^= 0x80; }},
        {"last byte flipped", [](std::string& d) { d.back() ^= 1; }},
        {"one byte more", [](std::string& d) { d.push_back('\0'); }},
        {"one byte less", [](std::string& d) { d.pop_back(); }},
        {"empty", [](std::string& d) { d.clear(); }},
    };
    for (const Change& change : changes) {
        // Each change starts from a fresh copy; otherwise the flips would pile up from one case to
        // the next.
        std::string changed = data;
        change.apply(changed);
        EXPECT_EQ(error_of(verify_in_pieces(key.public_key_setting(), signature.setting(), changed, 4096)),
                  update_texts::bad_signature)
            << change.name;
    }
}

// start alone gives the error: the key id in the signature is compared with the one in the key,
// and no update call is needed.
TEST_P(Signatures, AnotherKeysIdIsRefusedBeforeAnyData) {
    auto other = test::make_minisign_key();
    EXPECT_EQ(UpdateVerifier::start(other.public_key_setting(), signature.setting()).error(),
              update_texts::wrong_key_id);
}

TEST_P(Signatures, AnotherKeyUnderThisKeysIdIsRefused) {
    auto other = test::make_minisign_key();
    // With the id copied, the id comparison passes and only the cryptographic check can tell the
    // keys apart. The global signature is checked first, in start, so the error is about the
    // trusted comment and not the package.
    other.key_id = key.key_id;
    auto forged = test::sign_minisign(other, as_bytes(data), GetParam());
    EXPECT_EQ(UpdateVerifier::start(key.public_key_setting(), forged.setting()).error(),
              update_texts::bad_trusted_comment);
}

// The global signature covers the trusted comment byte for byte. The first case adds just a
// trailing space, which a parser that trims the line would lose and then wrongly accept; the
// second changes one digit, the third leaves nothing.
TEST_P(Signatures, AnEditedTrustedCommentIsRefused) {
    for (std::string comment : {std::string("timestamp:1766102400\tfile:quorvane.tar.gz "),
                                std::string("timestamp:1766102401\tfile:quorvane.tar.gz"), std::string()}) {
        MinisignSignature edited = signature;
        edited.trusted_comment = comment;
        EXPECT_EQ(UpdateVerifier::start(key.public_key_setting(), edited.setting()).error(),
                  update_texts::bad_trusted_comment)
            << comment;
    }
}

// This line is free text outside both signatures, so nothing may be decided by it.
TEST_P(Signatures, TheUntrustedCommentIsNotSigned) {
    MinisignSignature edited = signature;
    edited.untrusted_comment = "anything at all";
    EXPECT_EQ(error_of(verify_in_pieces(key.public_key_setting(), edited.setting(), data, 4096)), "verified");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, Signatures,
                         testing::Values(MinisignAlgorithm::prehashed, MinisignAlgorithm::legacy),
                         [](const auto& info) {
                             return std::string(info.param == MinisignAlgorithm::legacy ? "Legacy" : "Prehashed");
                         });

// The legacy check is done in pieces by hand: it must agree with libsodium's one-shot check, also on a
// signature that satisfies the equation only modulo the group order (S + L), which Ed25519 refuses.
TEST(LegacySignature, RefusesTheMalleableFormOfAValidSignature) {
    auto key = test::make_minisign_key();
    std::string data = package_bytes(1000);
    MinisignSignature signature = test::sign_minisign(key, as_bytes(data), MinisignAlgorithm::legacy);
    // The order L as 32 bytes with the lowest first, the same layout as the S half of the
    // signature.
    static constexpr std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // S is the second half of the 64-byte signature, after R. The addition runs from the
        // lowest byte up: 0x20 + 0xed = 0x10d stores 0x0d and carries 1 into the next byte.
        unsigned sum = signature.signature[32 + i] + order[i] + carry;
        signature.signature[32 + i] = std::uint8_t(sum & 0xff);
        carry = sum >> 8;
    }
    // S is below L, whose top byte is 0x10, so the sum fits in 32 bytes and nothing may be carried
    // out.
    ASSERT_EQ(carry, 0u);
    // The global signature made again over the changed signature, so that only the package check decides.
    auto remade = test::sign_minisign(key, {}, MinisignAlgorithm::legacy, signature.trusted_comment);
    // The signed message is the 64 signature bytes followed directly by the trusted comment,
    // without the algorithm or the key id.
    Bytes global_message = signature.signature;
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    crypto_sign_detached(remade.global_signature.data(), nullptr, global_message.data(), global_message.size(),
                         key.secret_key.data());
    signature.global_signature = remade.global_signature;

    // Establishes that libsodium's one-shot check refuses this signature, which is the answer the
    // verifier has to match.
    ASSERT_NE(crypto_sign_verify_detached(signature.signature.data(), as_bytes(data).data(), data.size(),
                                          key.public_key.data()),
              0);
    // The text bad_signature, and not bad_trusted_comment, shows that the remade global signature
    // passed and finish made the decision.
    EXPECT_EQ(error_of(verify_in_pieces(key.public_key_setting(), signature.setting(), data, 100)),
              update_texts::bad_signature);
}

TEST(LegacySignature, AgreesWithTheOneShotCheckOverManySizes) {
    auto key = test::make_minisign_key();
    // Ed25519 hashes 64 bytes of R and public key before the data, and SHA-512 works in blocks of
    // 128. Data of 63, 64 and 65 bytes therefore ends just before, on and just after a block
    // boundary.
    for (std::size_t size : {0, 1, 31, 32, 63, 64, 65, 127, 128, 129, 4095, 65537}) {
        std::string data = package_bytes(size);
        auto signature = test::sign_minisign(key, as_bytes(data), MinisignAlgorithm::legacy);
        ASSERT_EQ(crypto_sign_verify_detached(signature.signature.data(), as_bytes(data).data(), data.size(),
                                              key.public_key.data()),
                  0);
        EXPECT_EQ(error_of(verify_in_pieces(key.public_key_setting(), signature.setting(), data, 13)), "verified")
            << size;
        // Empty data has no byte to change. For the other sizes one bit is flipped a third of the
        // way in, at index 0 for size 1 and 21845 for size 65537.
        if (size > 0) {
            data[size / 3] ^= 4;
            EXPECT_EQ(error_of(verify_in_pieces(key.public_key_setting(), signature.setting(), data, 13)),
                      update_texts::bad_signature)
                << size;
        }
    }
}

TEST(SignatureForms, MalformedKeysAndSignaturesAreRefused) {
    auto key = test::make_minisign_key();
    auto signature = test::sign_minisign(key, as_bytes("data"), MinisignAlgorithm::prehashed);
    std::string key_file = key.public_key_file();
    // The second line of the key file: 2 bytes of algorithm, 8 of key id and 32 of key make 42
    // bytes, which are 56 base64 characters.
    std::string key_line = key_file.substr(key_file.find('\n') + 1, 56);
    auto setting_of = [](std::string_view text) { return encode_base64(as_bytes(text)); };
    // Builds a key line that is right in everything but the algorithm given, so the algorithm is
    // the only reason left to refuse it.
    auto line_bytes = [&](std::string_view algorithm) {
        Bytes line(algorithm.begin(), algorithm.end());
        line.insert(line.end(), key.key_id.begin(), key.key_id.end());
        line.insert(line.end(), key.public_key.begin(), key.public_key.end());
        return encode_base64(line);
    };

    // Also used for the signature cases below, where the key member holds a signature setting.
    struct KeyCase {
        const char* name;
        std::string key;
    };
    // The forms go wrong at different layers: the outer base64, the number of lines, the comment
    // prefix, the algorithm and the length. "Ed12345678short" decodes to 2 + 8 + 5 bytes, so its
    // key part has 5 bytes in place of 32.
    const std::vector<KeyCase> bad_keys = {
        {"not base64", "not a key!"},
        {"empty", ""},
        {"the bare key line", key_line},
        {"no comment line", setting_of(key_line + "\n")},
        {"other comment", setting_of("comment: x\n" + key_line + "\n")},
        {"signature algorithm", setting_of("untrusted comment: k\n" + line_bytes("ED") + "\n")},
        {"short key", setting_of("untrusted comment: k\n" + encode_base64(as_bytes("Ed12345678short")) + "\n")},
        {"a third line", setting_of(key_file + "more\n")},
        {"base64 without padding", key.public_key_setting().substr(0, 150)},
    };
    for (const KeyCase& c : bad_keys) {
        // The signature is a good one throughout, so the error can only be about the key.
        EXPECT_EQ(UpdateVerifier::start(c.key, signature.setting()).error(), update_texts::invalid_public_key)
            << c.name;
    }
    // Blank space around the setting and "\r\n" line ends are taken.
    EXPECT_TRUE(UpdateVerifier::start(" " + key.public_key_setting() + "\n", signature.setting()).has_value());
    std::string crlf_key = key_file;
    // Only the first line end becomes "\r\n"; the key line keeps its plain "\n", so mixed line
    // ends are accepted too.
    crlf_key.replace(crlf_key.find('\n'), 1, "\r\n");
    EXPECT_TRUE(UpdateVerifier::start(setting_of(crlf_key), signature.setting()).has_value());
    EXPECT_EQ(key.public_key_setting().size(), 152u);

    std::string file = signature.file_text();
    std::vector<std::string> lines;
    // Relies on the text ending in a line end: without one, find would return npos, end + 1 would
    // wrap to 0 and the loop would start over.
    for (std::size_t at = 0; at < file.size();) {
        auto end = file.find('\n', at);
        lines.push_back(file.substr(at, end - at));
        at = end + 1;
    }
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature; the cases below index them in this order.
    ASSERT_EQ(lines.size(), 4u);
    auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) text += part + "\n";
        return text;
    };
    // These copies change one field each and let setting() build the text, so the rest of the file
    // stays well formed.
    MinisignSignature other_algorithm = signature;
    other_algorithm.algorithm = "EX";
    MinisignSignature short_signature = signature;
    short_signature.signature.pop_back();
    MinisignSignature short_global = signature;
    short_global.global_signature.pop_back();
    // All of these must fail as malformed, before any signature is checked. That is why the
    // over-long trusted comment expects invalid_signature, although its global signature would not
    // match either.
    const std::vector<KeyCase> bad_signatures = {
        {"not base64", "%%%"},
        {"empty", ""},
        {"three lines", setting_of(joined({lines[0], lines[1], lines[2]}))},
        {"five lines", setting_of(joined({lines[0], lines[1], lines[2], lines[3], "extra"}))},
        {"no untrusted comment", setting_of(joined({"comment", lines[1], lines[2], lines[3]}))},
        {"no trusted comment prefix", setting_of(joined({lines[0], lines[1], "trusted:x", lines[3]}))},
        {"unknown algorithm", other_algorithm.setting()},
        {"short signature", short_signature.setting()},
        {"short global signature", short_global.setting()},
        {"the file itself, not its base64", file},
        {"over 8 KiB",
         setting_of(joined({lines[0], lines[1], "trusted comment: " + std::string(9000, 'x'), lines[3]}))},
    };
    for (const KeyCase& c : bad_signatures) {
        EXPECT_EQ(UpdateVerifier::start(key.public_key_setting(), c.key).error(), update_texts::invalid_signature)
            << c.name;
    }
}

TEST(SignatureFile, AMissingFileGivesTheSystemText) {
    auto key = test::make_minisign_key();
    auto signature = test::sign_minisign(key, {}, MinisignAlgorithm::prehashed);
    test::Sandbox sandbox;
    // Key and signature are both good, so the absent file is the only thing that can fail.
    EXPECT_EQ(error_of(verify_update_file(sandbox.root() / "absent", key.public_key_setting(), signature.setting())),
              "cannot read the update package: No such file or directory");
}

// --- Debian's minisign program as an independent check, both ways.

std::string read_text(const std::filesystem::path& path) {
    Bytes bytes = test::read_file(path);
    return std::string(as_text(bytes));
}

constexpr const char* minisign = "/usr/bin/minisign";

// Each test has its own key pair and package file, made in SetUp. A machine without minisign fails
// these tests instead of skipping them.
class MinisignProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(minisign)) << "Debian's minisign is needed (scripts/setup.sh installs it)";
        test::write_file(package, as_bytes(data));
        // -G makes the key pair and -W leaves the secret key without a password, so the program
        // does not stop to ask for one.
        ASSERT_EQ(test::run_program({minisign, "-G", "-W", "-p", public_key.string(), "-s", secret_key.string()}), 0);
    }

    // Signs the package file and returns the signature file as a setting. The same signature path
    // is used on each call. It uses EXPECT because the ASSERT macros return without a value and
    // cannot stand in a function that returns a string.
    std::string sign(bool legacy) {
        std::vector<std::string> arguments = {minisign, "-S",
                                              "-s",     secret_key.string(),
                                              "-m",     package.string(),
                                              "-x",     signature_path.string(),
                                              "-t",     "timestamp:1\tfile:quorvane.tar.gz"};
        // Index 2 is the place right after "-S"; -l asks minisign for the legacy algorithm.
        if (legacy) arguments.insert(arguments.begin() + 2, "-l");
        EXPECT_EQ(test::run_program(arguments), 0);
        return encode_base64(as_bytes(read_text(signature_path)));
    }

    test::Sandbox sandbox;
    std::string data = package_bytes(300 * 1024);
    std::filesystem::path package = sandbox.root() / "quorvane.tar.gz";
    std::filesystem::path public_key = sandbox.root() / "minisign.pub";
    std::filesystem::path secret_key = sandbox.root() / "minisign.key";
    std::filesystem::path signature_path = sandbox.root() / "quorvane.tar.gz.minisig";
};

TEST_F(MinisignProgram, ItsSignaturesVerifyAndATamperedPackageDoesNot) {
    std::string key_setting = encode_base64(as_bytes(read_text(public_key)));
    // The same length as the settings made by the test keys, so both forms agree.
    EXPECT_EQ(key_setting.size(), 152u);
    for (bool legacy : {false, true}) {
        std::string signature = sign(legacy);
        EXPECT_EQ(error_of(verify_update_file(package, key_setting, signature)), "verified") << legacy;
        // The change is made in memory only; the package file stays whole for the next round,
        // which signs it again.
        std::string tampered = data;
        tampered[1234] ^= 1;
        EXPECT_EQ(error_of(verify_in_pieces(key_setting, signature, tampered, 65536)), update_texts::bad_signature)
            << legacy;
    }
}

TEST_F(MinisignProgram, AcceptsTheSignaturesTheTestsMake) {
    auto key = test::make_minisign_key();
    // Replaces the public key that SetUp made, so minisign checks against the key that the test
    // support code generated.
    test::write_file(public_key, as_bytes(key.public_key_file()));
    for (auto algorithm : {MinisignAlgorithm::prehashed, MinisignAlgorithm::legacy}) {
        auto signature = test::sign_minisign(key, as_bytes(data), algorithm);
        test::write_file(signature_path, as_bytes(signature.file_text()));
        // The reverse direction: exit status 0 means minisign accepts the package signature and
        // the global signature that the test support code made. Without this, an error shared by
        // that code and the verifier could go unnoticed.
        EXPECT_EQ(test::run_program({minisign, "-V", "-q", "-p", public_key.string(), "-m", package.string(), "-x",
                                     signature_path.string()}),
                  0);
    }
}

}  // namespace
}  // namespace quorvane
