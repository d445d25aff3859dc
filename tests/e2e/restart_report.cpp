// The new program that the updater's end-to-end runs pack into their update: started by the restart, it
// writes what it inherited to a report, then becomes the real application of the next version.
//   QUORVANE_TEST_RESTART_REPORT  the report's file (JSON, written whole by a rename)
//   QUORVANE_TEST_NEXT_APP        the application it then runs with the same arguments
//   QUORVANE_TEST_BRIDGE_PORT     the bridge's port, which must be free for the new program
// The report: {"pid", "version", "argv", "descriptors" (open when it started, its own listing aside),
// "bridgePortFree", "busNameOwned" (the single-instance name), "startedNs" (the realtime clock)}.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "json/json_value.hpp"
#include "shell/bus_name.hpp"

namespace {

using quorvane::json::JsonValue;

constexpr const char* next_version = "1.7.48";

// Every descriptor open now except the one that lists them.
std::vector<int> open_descriptors() {
    std::vector<int> open;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return open;
    const int own = ::dirfd(folder);
    while (dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd != own) open.push_back(fd);
    }
    ::closedir(folder);
    std::sort(open.begin(), open.end());
    return open;
}

// Whether a listener could bind the port on 127.0.0.1 now, as the bridge does.
bool port_free(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

bool write_whole(const std::string& path, const std::string& text) {
    std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "we");
    if (file == nullptr) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
    return written && std::rename(partial.c_str(), path.c_str()) == 0;
}

const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    // Listed first, before this program opens anything of its own.
    std::vector<int> descriptors = open_descriptors();
    auto started =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    JsonValue arguments = JsonValue::array();
    for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
    JsonValue report{{"pid", ::getpid()},
                     {"version", next_version},
                     {"argv", arguments},
                     {"descriptors", descriptors},
                     {"bridgePortFree", port_free(std::atoi(variable("QUORVANE_TEST_BRIDGE_PORT")))},
                     {"busNameOwned", quorvane::test::bus_name_has_owner("app.quorvane.desktop")},
                     {"startedNs", started.count()}};
    if (!write_whole(variable("QUORVANE_TEST_RESTART_REPORT"), report.dump())) {
        std::fprintf(stderr, "restart report: cannot write the report: %s\n", std::strerror(errno));
        return 1;
    }
    ::setenv("QUORVANE_TEST_VERSION", next_version, 1);
    const char* next = variable("QUORVANE_TEST_NEXT_APP");
    ::execv(next, argv);
    std::fprintf(stderr, "restart report: cannot start %s: %s\n", next, std::strerror(errno));
    return 1;
}
