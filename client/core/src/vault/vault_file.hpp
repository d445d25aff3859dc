#pragma once
// The vault file "vault.bin": magic "QORVLT01" (8 bytes), salt (16), nonce (12), ciphertext (n), tag (16);
// 52 + n bytes, nothing else. Reading checks the file before its payload is handed on; writing replaces
// the file atomically and durably.

#include <expected>
#include <filesystem>
#include <string_view>

#include "common/bytes.hpp"
#include "common/secret_buffer.hpp"
#include "vault/vault_crypto.hpp"
#include "vault/vault_error.hpp"

namespace quorvane {

inline constexpr std::size_t vault_header_size = 8 + vault_salt_size;                                 // magic and salt
inline constexpr std::size_t vault_overhead = vault_header_size + vault_nonce_size + vault_tag_size;  // 52

struct OpenedVaultFile {
    VaultKey key;
    VaultSalt salt;
    SecretBuffer file;  // the whole file with its ciphertext decrypted in place, wiped when freed

    ByteView payload() const { return file.span().subspan(vault_header_size + vault_nonce_size, payload_size); }
    std::size_t payload_size = 0;
};

// Only a file that does not exist counts as missing; any other failure to read its metadata (a path
// through a regular file, a refused access, an I/O error) is "cannot access vault file: …", so that an
// unreadable vault is never taken for a first run.
std::expected<bool, VaultError> vault_file_exists(const std::filesystem::path& path);

// Reads, checks and decrypts an existing file. A file of 24 bytes or fewer or with another magic is
// refused before the key derivation runs.
std::expected<OpenedVaultFile, VaultError> read_vault_file(const std::filesystem::path& path,
                                                           std::string_view passphrase, const KeyDerivation& derive);

// The whole file image: magic, salt, then the payload sealed under a fresh nonce, in one buffer.
std::expected<Bytes, VaultError> build_vault_image(const VaultKey& key, const VaultSalt& salt, ByteView payload);

// "vault.bin" → "vault.tmp" beside it.
std::filesystem::path vault_temp_path(const std::filesystem::path& path);

// Creates the missing parent folders (0700), writes the image to a new temporary file (0600), flushes it to
// stable storage, renames it over the vault file and flushes the directory. A failure before the rename
// leaves the vault file as it was; the temporary file may remain and is replaced by the next save.
std::expected<void, VaultError> write_vault_file(const std::filesystem::path& path, ByteView image);

}  // namespace quorvane
