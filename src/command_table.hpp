#pragma once
// The application's native commands, in the order in which the dispatcher compares their names.

#include <span>

#include "command_dispatch.hpp"

namespace quorvane {

std::span<const CommandRow> command_table();

}  // namespace quorvane
