#pragma once
// The text of an expected value's error, for assertions on what the user sees:
//   EXPECT_EQ(error_text(parse_server_url("ssh://h")), "invalid server url: missing port");

#include <string>

namespace quorvane::test {

std::string error_text(const auto& outcome) { return outcome ? "(no error)" : outcome.error().text(); }

}  // namespace quorvane::test
