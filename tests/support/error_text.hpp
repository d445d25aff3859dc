#pragma once
// The text of an expected value's error, for assertions on what the user sees:
//   EXPECT_EQ(error_text(parse_server_url("ssh://h")), "invalid server url: missing port");

#include <string>

namespace quorvane::test {

std::string error_text(const auto& outcome) { return outcome ? "(no error)" : outcome.error().text(); }

// "" for a success, else the error's text: for tables that mix successes and refusals.
std::string outcome_text(const auto& outcome) { return outcome ? "" : outcome.error().text(); }

}  // namespace quorvane::test
