#pragma once
// The texts with which the shell refuses a page call before or around a command's body, word for word as
// the page receives them; "{…}" marks a variable part.

#include <array>
#include <string_view>

namespace quorvane::dispatch_texts {

inline constexpr std::string_view invalid_args = "invalid args `{key}` for command `{command}`: {detail}";
inline constexpr std::string_view missing_key = "command {command} missing required key {key}";
inline constexpr std::string_view bytes_payload =
    "command {command} expected a value for key {key} but the IPC call used a bytes payload";
inline constexpr std::string_view command_not_found = "Command {name} not found";
inline constexpr std::string_view command_not_allowed = "Command {name} not allowed by ACL";
inline constexpr std::string_view command_failed = "command {name} failed: {detail}";
inline constexpr std::string_view unsupported_language = "unsupported interface language";

inline constexpr std::array all = {invalid_args,        missing_key,    bytes_payload,       command_not_found,
                                   command_not_allowed, command_failed, unsupported_language};

}  // namespace quorvane::dispatch_texts
