/*
 * Lifts the soft limit on open files to the hard one, which needs no privilege.
 */
#include "open_file_limit.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace quorvane {

std::expected<void, std::string> raise_open_file_limit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // Already at the ceiling, so there is nothing to set.
        if (files.rlim_cur == files.rlim_max) return {};
        files.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &files) == 0) return {};
    }
    return std::unexpected("cannot raise the open file limit: " + std::string(std::strerror(errno)));
}

}  // namespace quorvane
