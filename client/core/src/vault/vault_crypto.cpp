/*
 * Derives the vault key from a passphrase with Argon2id, and seals and opens the payload with
 * AES-256-GCM. Sealed bytes are the nonce, the ciphertext and the tag, in that order, with the
 * vault's magic authenticated but not stored among them. Sealing and opening share the same cipher
 * setup and the same feeding loop, and each comes in a form that allocates its result and one that
 * works in the caller's buffer. Nothing is kept between calls.
 */
#include "vault/vault_crypto.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "common/openssl_error.hpp"
#include "common/random.hpp"
#include "common/wipe.hpp"

namespace quorvane {
namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// EVP update calls take an int length; larger payloads go through in pieces.
constexpr std::size_t max_piece = std::size_t(1) << 30;

std::unexpected<VaultCryptoError> cipher_failure(std::string_view step) {
    return std::unexpected(VaultCryptoError::failure(std::string(step) + take_openssl_error_text()));
}

// The nonce length is not set, so GCM's default of 12 bytes is what gets read from nonce.
std::expected<CipherContext, VaultCryptoError> start_cipher(bool encrypting, const VaultKey& key,
                                                            const std::uint8_t* nonce) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return cipher_failure("cipher init: ");
    int ok = encrypting ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce)
                        : EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce);
    if (ok != 1) return cipher_failure("cipher init: ");
    return context;
}

// Feeds the associated data (the magic) and then the input, writing the output at out.
bool run_cipher(EVP_CIPHER_CTX* context, bool encrypting, ByteView input, std::uint8_t* out) {
    auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    int length = 0;
    ByteView magic = as_bytes(vault_magic);
    // A null output marks these bytes as associated data: the tag covers them, but nothing is
    // written. They must go in before the payload, and bytes sealed under another magic fail the
    // tag check.
    if (update(context, nullptr, &length, magic.data(), int(magic.size())) != 1) return false;
    // GCM gives out as many bytes as it takes in, so one offset serves both sides and length can
    // be ignored. 2.5 GiB goes through as 1, 1 and 0.5 GiB; an empty input skips the loop.
    for (std::size_t offset = 0; offset < input.size(); offset += max_piece) {
        std::size_t piece = std::min(max_piece, input.size() - offset);
        if (update(context, out + offset, &length, input.data() + offset, int(piece)) != 1) return false;
    }
    return true;
}

}  // namespace

std::expected<VaultKey, VaultCryptoError> derive_vault_key(std::string_view passphrase, const VaultSalt& salt) {
    static_assert(vault_salt_size == crypto_pwhash_SALTBYTES);
    // A repeated call returns 1, which is no failure; only a negative result is.
    if (sodium_init() < 0) return std::unexpected(VaultCryptoError::failure("key derivation: cannot initialise"));
    VaultKey key{};
    // The memory setting is in KiB and libsodium wants bytes. Passes, memory and algorithm all
    // shape the key, so changing one makes existing vaults impossible to open with their
    // passphrase.
    if (crypto_pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), salt.data(), vault_kdf_passes,
                      vault_kdf_memory_kib * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::unexpected(VaultCryptoError::failure("key derivation: out of memory"));
    }
    std::expected<VaultKey, VaultCryptoError> result(key);
    // The result holds its own copy, so the local one is cleared before the function returns.
    wipe(key);
    return result;
}

// The caller must provide room for the nonce, the payload and the tag together; the positions are
// worked out from the payload's size alone. After a failure the contents of out are of no use.
std::expected<void, VaultCryptoError> seal_vault_payload_into(const VaultKey& key, ByteView payload,
                                                              std::span<std::uint8_t> out) {
    std::uint8_t* nonce = out.data();
    std::uint8_t* ciphertext = nonce + vault_nonce_size;
    std::uint8_t* tag = ciphertext + payload.size();
    // Drawn anew for every seal and written straight to its place in the output. GCM loses its
    // protection when a nonce repeats under the same key.
    if (auto drawn = fill_random({nonce, vault_nonce_size}); !drawn) {
        return std::unexpected(VaultCryptoError::failure("encrypt: " + drawn.error().text()));
    }
    auto context = start_cipher(true, key, nonce);
    if (!context) return std::unexpected(context.error());
    int length = 0;
    // The final step writes no bytes in GCM, so the tag's address merely serves as a valid pointer
    // there; the tag can be fetched only after it.
    if (!run_cipher(context->get(), true, payload, ciphertext) ||
        EVP_EncryptFinal_ex(context->get(), tag, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_GET_TAG, int(vault_tag_size), tag) != 1) {
        return cipher_failure("encrypt: ");
    }
    return {};
}

std::expected<Bytes, VaultCryptoError> encrypt_vault_payload(const VaultKey& key, ByteView payload) {
    Bytes sealed(vault_nonce_size + payload.size() + vault_tag_size);
    if (auto done = seal_vault_payload_into(key, payload, sealed); !done) return std::unexpected(done.error());
    return sealed;
}

namespace {

// Opens sealed bytes into out (which may be the ciphertext itself), out holding room for the ciphertext.
std::expected<std::size_t, VaultCryptoError> open_sealed(const VaultKey& key, ByteView sealed, std::uint8_t* out) {
    // Input no longer than the nonce is an invalid file. Anything longer but too short for a tag
    // counts as a wrong passphrase, like a failed tag check.
    if (sealed.size() <= vault_nonce_size) return std::unexpected(VaultCryptoError::invalid_file());
    auto context = start_cipher(false, key, sealed.data());
    if (!context) return std::unexpected(context.error());
    ByteView rest = sealed.subspan(vault_nonce_size);
    if (rest.size() < vault_tag_size) return std::unexpected(VaultCryptoError::wrong_passphrase());

    ByteView ciphertext = rest.first(rest.size() - vault_tag_size);
    // Copied out because the control call takes a pointer to non-const bytes.
    std::array<std::uint8_t, vault_tag_size> tag{};
    std::copy(rest.end() - vault_tag_size, rest.end(), tag.begin());
    int length = 0;
    // The plaintext is written to out before the tag is checked, and only the final step tells
    // whether it is genuine.
    bool opened = run_cipher(context->get(), false, ciphertext, out) &&
                  EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_SET_TAG, int(vault_tag_size), tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(context->get(), out + ciphertext.size(), &length) == 1;
    if (!opened) {
        // Nothing unauthenticated is left behind, not even in memory about to be freed.
        wipe_memory(out, ciphertext.size());
        // A wrong passphrase is an ordinary outcome; its entries must not linger in OpenSSL's
        // queue and turn up in the text of a later failure.
        ERR_clear_error();
        return std::unexpected(VaultCryptoError::wrong_passphrase());
    }
    return ciphertext.size();
}

}  // namespace

std::expected<Bytes, VaultCryptoError> decrypt_vault_payload(const VaultKey& key, ByteView sealed) {
    // Guards the subtraction against wrapping round on short input. A nonce and a tag with nothing
    // between them are a valid empty payload.
    Bytes payload(sealed.size() > vault_nonce_size + vault_tag_size ? sealed.size() - vault_nonce_size - vault_tag_size
                                                                    : 0);
    auto opened = open_sealed(key, sealed, payload.data());
    if (!opened) return std::unexpected(opened.error());
    return payload;
}

// The span returned points into the caller's buffer, between nonce and tag, and lives only as long
// as that buffer. A failed tag check wipes the ciphertext there, so another passphrase needs a
// fresh copy of the sealed bytes.
std::expected<std::span<std::uint8_t>, VaultCryptoError> open_vault_payload_in_place(const VaultKey& key,
                                                                                     std::span<std::uint8_t> sealed) {
    // Keeps the pointer inside the buffer when it is shorter than a nonce; such input is refused
    // before the pointer is used.
    auto opened = open_sealed(key, sealed, sealed.data() + std::min(sealed.size(), vault_nonce_size));
    if (!opened) return std::unexpected(opened.error());
    return sealed.subspan(vault_nonce_size, *opened);
}

}  // namespace quorvane
