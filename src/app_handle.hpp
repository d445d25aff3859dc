#pragma once
// What a command body may ask of the running application (the injected argument `app`). The
// desktop shell implements it; tests implement it with a small fake.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The per-user application data folder ("vault.bin" and "bridge_token" lie in it).
    virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;

    // Gives the tray icon its menu in this language ("en" English, anything else Russian).
    // Fails with "tray is unavailable" when the process has no tray icon.
    virtual std::expected<void, std::string> set_tray_language(std::string_view language) = 0;

    // The modal save-file dialog on the main thread, proposing this file name; none when the user
    // closes it without choosing a file.
    virtual std::optional<std::filesystem::path> choose_save_path(std::string_view default_name) = 0;

    // True while the browser bridge listens and serves with exactly this token.
    virtual bool bridge_serves(std::string_view token) const = 0;
};

}  // namespace quorvane
