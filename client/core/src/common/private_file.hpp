#pragma once
// Files of the user's data folder that hold secrets (the vault, the bridge token): read whole into a buffer
// that is wiped when freed, written owner-only. A file is always written as a new file: whatever stands
// at its name (a leftover, or a link planted there) is removed first and the file is created exclusively,
// never following a link, so no other file is ever truncated, re-moded or overwritten through it.

#include <expected>
#include <filesystem>
#include <system_error>

#include "common/bytes.hpp"
#include "common/secret_buffer.hpp"

namespace quorvane {

// Closes the descriptor when the scope ends unless it was closed (and checked) already.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int close();

private:
    int fd_;
};

// The file's bytes, read to its end (a file that grows meanwhile is read to its new end).
std::expected<SecretBuffer, std::error_code> read_whole_file(const std::filesystem::path& path);

// At most `limit` bytes of the file; a longer file is read no further and gives `file_too_large`.
std::expected<SecretBuffer, std::error_code> read_file_up_to(const std::filesystem::path& path, std::size_t limit);

// Removes what stands at `path`, creates it anew (0600, exclusively, not through a link), writes the bytes
// and flushes them to stable storage.
std::expected<void, std::error_code> write_private_file(const std::filesystem::path& path, ByteView bytes);

// Creates the missing folders of `directory`, each 0700.
std::expected<void, std::error_code> create_private_directories(const std::filesystem::path& directory);

// Makes a rename in the folder durable. Best effort: some file systems refuse fsync on a folder.
void sync_directory(const std::filesystem::path& directory);

}  // namespace quorvane
