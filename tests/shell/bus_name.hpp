#pragma once
// Names on the test's session bus: whether a name has an owner now (the running instance of the
// application owns its identifier), and the applications the accessibility registry lists (what a screen
// reader finds).

#include <string>
#include <vector>

namespace quorvane::test {

bool bus_name_has_owner(const std::string& name);

// The names of the applications the accessibility registry of the session lists, in its order; none when
// the session has no accessibility bus.
std::vector<std::string> accessible_application_names();

}  // namespace quorvane::test
