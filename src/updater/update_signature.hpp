#pragma once
// The package's minisign signature, checked with libsodium while the package streams past: the key id,
// the Ed25519 signature over the package (over its BLAKE2b-512 hash for "ED", over the bytes themselves
// for the legacy "Ed") and the global signature over that signature and the trusted comment.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.hpp"

namespace quorvane {

class UpdateVerifier {
public:
    // public_key: the base64 text of a minisign public-key file; signature: the base64 text of a minisign
    // signature file. Checks both forms, the key id and the trusted comment before any package byte.
    static std::expected<UpdateVerifier, std::string> start(std::string_view public_key, std::string_view signature);

    // The package's next bytes, in order.
    void update(ByteView bytes);
    // Whether the bytes fed so far are the package the signature was made over. Once only.
    std::expected<void, std::string> finish();

private:
    enum class Algorithm { prehashed, legacy };
    UpdateVerifier() = default;

    Algorithm algorithm_ = Algorithm::prehashed;
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key_{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature_{};
    crypto_generichash_state blake2b_{};  // "ED": the package's BLAKE2b-512
    crypto_hash_sha512_state sha512_{};   // "Ed": SHA-512 of R, the key and the package
    bool finished_ = false;
};

// The file at path checked against the signature, read in 64 KiB pieces.
std::expected<void, std::string> verify_update_file(const std::filesystem::path& path, std::string_view public_key,
                                                    std::string_view signature);

}  // namespace quorvane
