#pragma once
// What tests of owner-only files look at: a path's mode and kind without following a link, and a umask
// set for one scope (restored when it ends).

#include <sys/stat.h>

#include <filesystem>

namespace quorvane::test {

// The permission bits of what stands at `path`, the link itself for a link; 0 when nothing stands there.
inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// True for a regular file, false for a link (whatever it points to), a folder or nothing.
inline bool is_plain_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

}  // namespace quorvane::test
