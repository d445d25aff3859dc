/*
 * Supplies the tray menu's texts, maps its item ids to actions, and checks a language the page
 * asks for before passing it on.
 */
#include "tray.hpp"

#include "dispatch_texts.hpp"

namespace quorvane {

TrayMenuLabels tray_menu_labels(std::string_view language) {
    if (language == "en") return {"Open Quorvane", "Quit"};
    return {"Открыть Quorvane", "Выйти"};
}

TrayAction tray_menu_action(std::string_view item_id) {
    if (item_id == "show") return TrayAction::show;
    if (item_id == "quit") return TrayAction::quit;
    return TrayAction::none;
}

std::expected<void, std::string> set_ui_language(AppHandle& app, const std::string& language) {
    // Refused here because tray_menu_labels would quietly answer Russian for any other text.
    if (language != "en" && language != "ru") return std::unexpected(std::string(dispatch_texts::unsupported_language));
    return app.set_tray_language(language);
}

}  // namespace quorvane
