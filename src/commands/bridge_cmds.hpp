#pragma once
// The pairing details for the browser extension: the bridge's port and the token of the token file in the
// application data folder, told only when the running bridge serves exactly that token.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "store/command_frame.hpp"

namespace quorvane {

// A token file is a few dozen bytes; anything longer is not one and is read no further.
inline constexpr std::size_t bridge_token_file_limit = 4096;

// {"port": 39627, "token": the file's text trimmed of white space}. "мост не готов: перезапустите клиент"
// when the file is missing, unreadable, longer than 4 KiB, not UTF-8 or blank, or when `bridge_serves`
// says the bridge does not serve that token (not started, stopped, or serving another one); the data
// folder's own failure with its text.
CommandResult bridge_settings(const std::expected<std::filesystem::path, std::string>& data_dir,
                              const std::function<bool(std::string_view token)>& bridge_serves);

}  // namespace quorvane
