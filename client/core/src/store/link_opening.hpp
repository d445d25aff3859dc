#pragma once
// Handing a link to the desktop's default handler after checking that it is a web or directory link.
// The handler is injected: the application gives one that starts the desktop's opener with the link as
// one argument, never through a shell; tests give their own.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "store/command_frame.hpp"

namespace quorvane {

// Opens one link, or answers why the desktop could not.
using LinkLauncher = std::function<std::expected<void, std::string>(const std::string& link)>;

// The link's WHATWG serialisation when it parses ("invalid URL") with the scheme http, https, ldap or
// ldaps and a host ("only HTTP, HTTPS, LDAP and LDAPS links are allowed"). The serialisation holds no blank
// or control character.
std::expected<std::string, std::string> check_link_scheme(std::string_view link);

// null once the launcher took the checked link; "cannot open url: {why}" when it could not.
CommandResult open_link(std::string_view link, const LinkLauncher& launch);

}  // namespace quorvane
