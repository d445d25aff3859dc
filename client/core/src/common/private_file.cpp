/*
 * Reads files into wiped buffers and replaces them with owner-only ones, handing back failed
 * system calls as errno codes. Both public readers run the same loop and differ only in the limit
 * they pass. Descriptors are held by an owner that closes them on every early return, while the
 * writer closes its own explicitly to see the result.
 */
#include "common/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quorvane {
namespace {

std::unexpected<std::error_code> os_failure(int error_number) {
    return std::unexpected(std::error_code(error_number, std::generic_category()));
}

// A write may take fewer bytes than asked, so the view advances by what was taken; an interrupted
// call took nothing and is repeated.
std::expected<void, std::error_code> write_all(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return os_failure(errno);
        bytes = bytes.subspan(std::size_t(count));
    }
    return {};
}

// Reads into a buffer of the size fstat gave (plus one byte that shows the end), growing it when the file
// grew meanwhile, but never past `limit` + 1 bytes.
std::expected<SecretBuffer, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return os_failure(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return os_failure(errno);
    std::size_t announced = std::size_t(std::max<off_t>(info.st_size, 0));
    // The spare byte saves a reallocation: a 100-byte file gets 101 bytes, the first read can fill
    // 100, and the next still has room to return 0 at the end.
    SecretBuffer bytes = SecretBuffer::uninitialized(std::min(announced, limit) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            // With a limit of 10 and a 50-byte file the buffer holds 11 bytes; filling the
            // eleventh proves the file too long.
            if (filled > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
            // This always grows: the size is at least 1, and at this point no more than the limit.
            SecretBuffer larger = SecretBuffer::uninitialized(std::min(bytes.size() * 2, limit + 1));
            std::copy_n(bytes.data(), filled, larger.data());
            bytes = std::move(larger);
        }
        ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return os_failure(errno);
        if (count == 0) break;
        filled += std::size_t(count);
    }
    if (filled > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    bytes.shrink(filled);
    return bytes;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// The member becomes -1 before the call, so the destructor cannot close the number again, even
// after a failed close, when another thread may already have reused it.
int FileDescriptor::close() { return ::close(std::exchange(fd_, -1)); }

std::expected<SecretBuffer, std::error_code> read_whole_file(const std::filesystem::path& path) {
    // One below the largest size_t, because the reader computes limit + 1, which would otherwise
    // wrap to 0.
    return read_file(path, std::size_t(-1) - 1);
}

std::expected<SecretBuffer, std::error_code> read_file_up_to(const std::filesystem::path& path, std::size_t limit) {
    return read_file(path, limit);
}

std::expected<void, std::error_code> write_private_file(const std::filesystem::path& path, ByteView bytes) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_failure(errno);
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return os_failure(errno);
    if (auto written = write_all(file.get(), bytes); !written) return written;
    if (::fsync(file.get()) != 0) return os_failure(errno);
    // Some file systems report a failed write only at close, so its result counts too.
    if (file.close() != 0) return os_failure(errno);
    return {};
}

std::expected<void, std::error_code> create_private_directories(const std::filesystem::path& directory) {
    std::filesystem::path built;
    for (const auto& part : directory) {
        built /= part;
        // Folders that already exist keep their mode. EEXIST also comes back for a plain file of
        // that name, which is why the finished path is checked below.
        if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return os_failure(errno);
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return os_failure(errno);
    if (!S_ISDIR(info.st_mode)) return os_failure(ENOTDIR);
    return {};
}

void sync_directory(const std::filesystem::path& directory) {
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

}  // namespace quorvane
