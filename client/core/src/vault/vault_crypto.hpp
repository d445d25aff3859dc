#pragma once
// The vault's key derivation (Argon2id, RFC 9106) and cipher (AES-256-GCM with the file's magic as
// associated data).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

#include "common/bytes.hpp"
#include "vault/vault_error.hpp"

namespace quorvane {

inline constexpr std::string_view vault_magic = "QORVLT01";
inline constexpr std::size_t vault_key_size = 32;
inline constexpr std::size_t vault_salt_size = 16;
inline constexpr std::size_t vault_nonce_size = 12;
inline constexpr std::size_t vault_tag_size = 16;

// Argon2id version 0x13: 19456 KiB, 2 passes, 1 lane.
inline constexpr std::size_t vault_kdf_memory_kib = 19456;
inline constexpr std::size_t vault_kdf_passes = 2;

using VaultKey = std::array<std::uint8_t, vault_key_size>;
using VaultSalt = std::array<std::uint8_t, vault_salt_size>;

// The derivation as a replaceable step, so that tests can count derivations or avoid their cost.
using KeyDerivation =
    std::function<std::expected<VaultKey, VaultCryptoError>(std::string_view passphrase, const VaultSalt& salt)>;

// The passphrase's bytes exactly as given (no trimming, no normalisation), the salt, no secret, no data.
std::expected<VaultKey, VaultCryptoError> derive_vault_key(std::string_view passphrase, const VaultSalt& salt);

// Sealed bytes: a fresh 12-byte nonce, the ciphertext, the 16-byte tag.
std::expected<Bytes, VaultCryptoError> encrypt_vault_payload(const VaultKey& key, ByteView payload);

// Seals into out, which holds exactly nonce + payload + tag bytes, so a caller can place the sealed
// bytes inside a larger buffer without another copy.
std::expected<void, VaultCryptoError> seal_vault_payload_into(const VaultKey& key, ByteView payload,
                                                              std::span<std::uint8_t> out);

// Opens sealed bytes (everything from offset 24 of the file). 12 bytes or fewer: invalid file; a rest
// shorter than the tag or a tag that does not verify: wrong passphrase.
std::expected<Bytes, VaultCryptoError> decrypt_vault_payload(const VaultKey& key, ByteView sealed);

// The same, decrypting in place: the answer is the part of `sealed` that now holds the payload. On failure
// nothing decrypted is left there.
std::expected<std::span<std::uint8_t>, VaultCryptoError> open_vault_payload_in_place(const VaultKey& key,
                                                                                     std::span<std::uint8_t> sealed);

}  // namespace quorvane
