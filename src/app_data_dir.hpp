#pragma once
// The per-user application data folder: $XDG_DATA_HOME/<name>, or ~/.local/share/<name> when
// XDG_DATA_HOME is unset, empty or relative. The application's folder is named by its identifier.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

std::expected<std::filesystem::path, std::string> resolve_app_data_dir(std::string_view name);

// Creates the folder and every missing parent, each 0700 (nobody else may list the vault's folder).
// An existing folder is used unchanged. The error is the file system's text.
std::expected<void, std::string> create_app_data_dir(const std::filesystem::path& dir);

}  // namespace quorvane
