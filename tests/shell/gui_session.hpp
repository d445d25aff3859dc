#pragma once
// The main of the desktop test programs: outside a private session bus and virtual display of its own
// (gui_session.sh) the program starts itself again inside one; listing the tests needs none.

namespace quorvane::test {

int run_tests_in_gui_session(int argc, char** argv);

}  // namespace quorvane::test
