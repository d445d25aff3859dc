#pragma once
// The desktop's default handler for links: the opener program started with the link as its one argument,
// without a shell, so no character of the link can become a command.

#include <expected>
#include <string>

#include "store/link_opening.hpp"

namespace quorvane {

// Starts `program` (looked up on PATH) with the one argument `link`; the child is reaped in the
// background. The error names why it could not start.
std::expected<void, std::string> spawn_link_opener(const std::string& program, const std::string& link);

// xdg-open.
LinkLauncher desktop_link_launcher();

}  // namespace quorvane
