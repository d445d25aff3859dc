#pragma once
// The process keeps no log file: its few notes are single lines on standard error.

#include <string_view>

namespace quorvane {

// Writes the line and a line feed to standard error at once.
void report_error_line(std::string_view line);

}  // namespace quorvane
