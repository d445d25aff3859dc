#pragma once
// The environment of the programs the app starts (the link opener, the SSH terminal, the program that replaces
// it after an update). The shell sets a few variables for itself and for the helper processes WebKit starts
// (renderer choices, the script compiler's threshold); those are its own, and a browser or a terminal started from
// the app gets the environment the app was started with instead.

#include <string>
#include <vector>

namespace quorvane {

// Sets `name` to `value` for this process and the processes WebKit starts, unless the environment names it
// already: a value the user chose is kept, and is then passed on like any other. Called before any thread
// starts, as setenv must be.
void set_for_own_processes(const char* name, const char* value);

// This process's environment without what set_for_own_processes set, as a null-terminated array for
// execve and posix_spawn. It is made before a fork, so the child only reads it.
class ProgramEnvironment {
public:
    ProgramEnvironment();
    ProgramEnvironment(const ProgramEnvironment&) = delete;
    ProgramEnvironment& operator=(const ProgramEnvironment&) = delete;
    char** data() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace quorvane
