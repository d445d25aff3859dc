/*
 * Replaces the process through execv with the session wrapper, which gets the program's own
 * command line, and runs GoogleTest once the environment marks the session active.
 */
#include "shell/gui_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quorvane::test {

int run_tests_in_gui_session(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::string_view(argv[i]) == "--gtest_list_tests";
    if (!listing && std::getenv("QUORVANE_GUI_SESSION_ACTIVE") == nullptr) {
        // Set before execv, which hands the environment on; otherwise the restarted program would
        // wrap itself again.
        setenv("QUORVANE_GUI_SESSION_ACTIVE", "1", 1);
        std::vector<char*> wrapped{const_cast<char*>(QUORVANE_GUI_SESSION)};
        for (int i = 0; i < argc; ++i) wrapped.push_back(argv[i]);
        wrapped.push_back(nullptr);
        execv(QUORVANE_GUI_SESSION, wrapped.data());
        // Reached only when execv failed.
        std::perror("cannot start the GUI session");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace quorvane::test
