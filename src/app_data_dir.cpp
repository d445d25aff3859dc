/*
 * Finds the per-user data folder and creates it, as two separate steps. resolve_app_data_dir only
 * composes a path from the environment or the user database, while create_app_data_dir works on
 * the disk: it climbs to the nearest existing ancestor, then makes the missing levels downwards.
 */
#include "app_data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvane {

namespace {

std::expected<std::filesystem::path, std::string> home_dir() {
    const char* home = std::getenv("HOME");
    // A relative or empty HOME counts as unset, so the result never depends on the working
    // directory.
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
    struct passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::unexpected(std::string("the home folder is unknown"));
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_app_data_dir(std::string_view name) {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') return std::filesystem::path(data_home) / name;
    auto home = home_dir();
    if (!home) return std::unexpected(home.error());
    return *home / ".local" / "share" / name;
}

std::expected<void, std::string> create_app_data_dir(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> missing;
    // With only /home/u present, /home/u/.local/share/x collects x, share, .local; the reverse
    // loop below then makes each parent before its child.
    for (auto path = dir; !path.empty(); path = path.parent_path()) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) return std::unexpected(std::string(std::strerror(ENOTDIR)));
            break;
        }
        if (errno != ENOENT) return std::unexpected(std::string(std::strerror(errno)));
        missing.push_back(path);
        // The root is its own parent, so without this stop the climb would not end.
        if (path == path.root_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder meanwhile; the final
        // stat still refuses anything that is not a directory.
        if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
    }
    struct stat status;
    if (stat(dir.c_str(), &status) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (!S_ISDIR(status.st_mode)) return std::unexpected(std::string(std::strerror(ENOTDIR)));
    return {};
}

}  // namespace quorvane
