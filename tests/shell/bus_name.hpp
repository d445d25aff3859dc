#pragma once
// Names on the test's session bus: whether a name has an owner now (the running instance of the
// application owns its identifier).

#include <string>

namespace quorvane::test {

bool bus_name_has_owner(const std::string& name);

}  // namespace quorvane::test
