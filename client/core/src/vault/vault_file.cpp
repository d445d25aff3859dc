#include "vault/vault_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/wipe.hpp"

namespace quorvane {
namespace {

std::unexpected<VaultError> io_failure(int error_number) {
    return std::unexpected(vault_io_error(std::error_code(error_number, std::generic_category())));
}

// Closes the descriptor when the scope ends unless it was closed (and checked) already.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

// Reads straight into a buffer of the size fstat gave (plus one byte that shows the end); a file that grew
// meanwhile is read to its end all the same.
std::expected<SecretBuffer, VaultError> read_whole_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return io_failure(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return io_failure(errno);
    SecretBuffer bytes = SecretBuffer::uninitialized(std::size_t(std::max<off_t>(info.st_size, 0)) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            SecretBuffer larger = SecretBuffer::uninitialized(bytes.size() * 2);
            std::copy_n(bytes.data(), filled, larger.data());
            bytes = std::move(larger);
        }
        ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return io_failure(errno);
        if (count == 0) break;
        filled += std::size_t(count);
    }
    bytes.shrink(filled);
    return bytes;
}

std::expected<void, VaultError> write_all(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return io_failure(errno);
        bytes = bytes.subspan(std::size_t(count));
    }
    return {};
}

std::expected<void, VaultError> write_temp_file(const std::filesystem::path& temp, ByteView image) {
    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid()) return io_failure(errno);
    // A leftover temporary file keeps its old mode through O_CREAT; the vault never goes out wider than 0600.
    if (::fchmod(file.get(), 0600) != 0) return io_failure(errno);
    if (auto written = write_all(file.get(), image); !written) return written;
    if (::fsync(file.get()) != 0) return io_failure(errno);
    if (file.close() != 0) return io_failure(errno);
    return {};
}

// Makes the rename itself durable. Best effort: some file systems refuse fsync on a directory, and the
// new vault file is already complete on disk at this point.
void sync_directory(const std::filesystem::path& directory) {
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

std::expected<bool, VaultError> vault_file_exists(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT) return false;
    return io_failure(errno);
}

std::expected<OpenedVaultFile, VaultError> read_vault_file(const std::filesystem::path& path,
                                                           std::string_view passphrase,
                                                           const KeyDerivation& derive) {
    auto file = read_whole_file(path);
    if (!file) return std::unexpected(file.error());
    SecretBuffer& bytes = *file;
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
    std::expected<OpenedVaultFile, VaultError> opened(OpenedVaultFile{*key, salt, std::move(bytes), payload->size()});
    wipe(*key);
    return opened;
}

std::expected<Bytes, VaultError> build_vault_image(const VaultKey& key, const VaultSalt& salt, ByteView payload) {
    Bytes image(vault_overhead + payload.size());
    auto out = std::copy(vault_magic.begin(), vault_magic.end(), image.begin());
    std::copy(salt.begin(), salt.end(), out);
    if (auto sealed = seal_vault_payload_into(key, payload, std::span(image).subspan(vault_header_size)); !sealed) {
        return std::unexpected(VaultError::crypto(sealed.error()));
    }
    return image;
}

std::filesystem::path vault_temp_path(const std::filesystem::path& path) {
    return std::filesystem::path(path).replace_extension("tmp");
}

std::expected<void, VaultError> write_vault_file(const std::filesystem::path& path, ByteView image) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) return std::unexpected(VaultError::io("no parent directory"));
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return std::unexpected(vault_io_error(error));

    std::filesystem::path temp = vault_temp_path(path);
    if (auto written = write_temp_file(temp, image); !written) return written;
    if (::rename(temp.c_str(), path.c_str()) != 0) return io_failure(errno);
    sync_directory(directory);
    return {};
}

}  // namespace quorvane
