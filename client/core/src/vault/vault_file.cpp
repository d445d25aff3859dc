/*
 * Moves the vault between disk and memory. Reading loads the whole file, checks its header,
 * derives the key from the stored salt and decrypts inside the same buffer. Writing takes two
 * calls: build_vault_image lays out the bytes, then write_vault_file puts them on disk through a
 * temporary file.
 */
#include "vault/vault_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/private_file.hpp"
#include "common/wipe.hpp"

namespace quorvane {
namespace {

std::unexpected<VaultError> io_failure(int error_number) {
    return std::unexpected(vault_io_error(std::error_code(error_number, std::generic_category())));
}

std::expected<SecretBuffer, VaultError> read_vault_bytes(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(vault_io_error(bytes.error()));
    return std::move(*bytes);
}

}  // namespace

// stat follows symbolic links, so a link whose target is gone also counts as missing.
std::expected<bool, VaultError> vault_file_exists(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT) return false;
    return io_failure(errno);
}

std::expected<OpenedVaultFile, VaultError> read_vault_file(const std::filesystem::path& path,
                                                           std::string_view passphrase, const KeyDerivation& derive) {
    auto file = read_vault_bytes(path);
    if (!file) return std::unexpected(file.error());
    SecretBuffer& bytes = *file;
    // The size test must come first: it keeps the magic comparison and the salt copy below inside
    // the buffer.
    if (bytes.size() <= vault_header_size || !std::equal(vault_magic.begin(), vault_magic.end(), bytes.data())) {
        return std::unexpected(VaultError::crypto(VaultCryptoError::invalid_file()));
    }
    VaultSalt salt{};
    std::copy_n(bytes.data() + vault_magic.size(), vault_salt_size, salt.begin());
    auto key = derive(passphrase, salt);
    if (!key) return std::unexpected(VaultError::crypto(key.error()));
    // Decrypting in place spares a second copy of a payload that may be tens of megabytes.
    auto payload = open_vault_payload_in_place(*key, bytes.span().subspan(vault_header_size));
    if (!payload) {
        wipe(*key);
        return std::unexpected(VaultError::crypto(payload.error()));
    }
    // The key is copied into the result before the local one is wiped. Only the payload's length
    // is kept, since payload() finds the start again: a 100-byte file gives 48 bytes at offset 36.
    std::expected<OpenedVaultFile, VaultError> opened(OpenedVaultFile{*key, salt, std::move(bytes), payload->size()});
    wipe(*key);
    return opened;
}

std::expected<Bytes, VaultError> build_vault_image(const VaultKey& key, const VaultSalt& salt, ByteView payload) {
    // Sized in full because sealing needs an exact fit: a 100-byte payload makes 152 bytes, of
    // which the 128 after the header take nonce, ciphertext and tag.
    Bytes image(vault_overhead + payload.size());
    auto out = std::copy(vault_magic.begin(), vault_magic.end(), image.begin());
    std::copy(salt.begin(), salt.end(), out);
    if (auto sealed = seal_vault_payload_into(key, payload, std::span(image).subspan(vault_header_size)); !sealed) {
        return std::unexpected(VaultError::crypto(sealed.error()));
    }
    return image;
}

std::filesystem::path vault_temp_path(const std::filesystem::path& path) {
    // Staying in the same directory keeps the later rename within one file system.
    return std::filesystem::path(path).replace_extension("tmp");
}

std::expected<void, VaultError> write_vault_file(const std::filesystem::path& path, ByteView image) {
    std::filesystem::path directory = path.parent_path();
    // A bare name such as "vault.bin" has an empty parent and is refused before anything is
    // written.
    if (directory.empty()) return std::unexpected(VaultError::io("no parent directory"));
    if (auto created = create_private_directories(directory); !created) {
        return std::unexpected(vault_io_error(created.error()));
    }

    std::filesystem::path temp = vault_temp_path(path);
    if (auto written = write_private_file(temp, image); !written)
        return std::unexpected(vault_io_error(written.error()));
    if (::rename(temp.c_str(), path.c_str()) != 0) return io_failure(errno);
    // Comes after the rename because the rename is itself a change to the directory.
    sync_directory(directory);
    return {};
}

}  // namespace quorvane
