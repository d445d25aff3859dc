/*
 * Joins text and line feed before writing, so both go out in one call.
 */
#include "common/error_line.hpp"

#include <cstdio>
#include <string>

namespace quorvane {

void report_error_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace quorvane
