/*
 * Keeps a process-wide list of the variable names set here and builds child environments that
 * leave them out. The list is guarded by a mutex, both when a name is added and while the
 * environment is filtered. A name joins it only after setenv succeeded, so variables that were
 * there before are passed on.
 */
#include "common/program_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace quorvane {

namespace {

struct OwnVariables {
    std::mutex mutex;
    std::vector<std::string> names;
};

OwnVariables& own_variables() {
    static OwnVariables variables;
    return variables;
}

bool is_own(std::string_view entry, const std::vector<std::string>& names) {
    const auto equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

void set_for_own_processes(const char* name, const char* value) {
    if (std::getenv(name) != nullptr) return;
    if (::setenv(name, value, 0) != 0) return;
    auto& own = own_variables();
    std::lock_guard lock(own.mutex);
    own.names.emplace_back(name);
}

ProgramEnvironment::ProgramEnvironment() {
    auto& own = own_variables();
    {
        std::lock_guard lock(own.mutex);
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (!is_own(*entry, own.names)) entries_.emplace_back(*entry);
        }
    }
    // Pointers are taken only once the strings are all in place, since a growing vector moves them
    // and short strings keep their characters inside the object.
    pointers_.reserve(entries_.size() + 1);
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

}  // namespace quorvane
