#pragma once
// The error texts of the page's commands themselves (beside those of the store they call) as the page
// receives them, word for word; "{…}" marks a variable part.

#include <array>
#include <string_view>

namespace quorvane::command_texts {

inline constexpr std::string_view stale_form_text = "Данные изменились. Обновите форму перед сохранением.";
// The start-up banner shows it as it comes, naming the profile, until the profile is synchronised.
inline constexpr std::string_view no_synced_data = "no synced data for profile {id}";

inline constexpr std::array all = {stale_form_text};
inline constexpr std::array untranslated = {no_synced_data};

}  // namespace quorvane::command_texts
