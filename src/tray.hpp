#pragma once
// The tray menu's texts and actions, and the command by which the page switches its language.
// The icon itself is the desktop shell's (shell/tray_icon).

#include <expected>
#include <string>
#include <string_view>

#include "app_handle.hpp"

namespace quorvane {

struct TrayMenuLabels {
    std::string_view show;
    std::string_view quit;
};

// English when the language is exactly "en", Russian otherwise.
TrayMenuLabels tray_menu_labels(std::string_view language);

enum class TrayAction { show = 0, quit = 1, none = 2 };
// "show" → show, "quit" → quit, any other item id → none.
TrayAction tray_menu_action(std::string_view item_id);

// Synchronous command, argument "language": "en" or "ru" exactly, else "unsupported interface
// language"; gives the tray menu that language; nothing is stored.
std::expected<void, std::string> set_ui_language(AppHandle& app, const std::string& language);

}  // namespace quorvane
