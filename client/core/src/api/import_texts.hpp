#pragma once
// The texts of a resource import on a node as the page receives them, word for word.

#include <array>
#include <string_view>

namespace quorvane::import_texts {

inline constexpr std::string_view unconfirmed = "Импорт не подтверждён. Повторите проверку результата";
inline constexpr std::string_view unsupported = "Узел не поддерживает импорт: обновите server API";
inline constexpr std::string_view invalid_operation_id = "invalid import operation identifier";

inline constexpr std::array all = {unconfirmed, unsupported};
inline constexpr std::array untranslated = {invalid_operation_id};

}  // namespace quorvane::import_texts
