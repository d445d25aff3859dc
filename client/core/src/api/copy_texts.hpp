#pragma once
// The texts of a catalog copy between nodes as the page receives them, word for word.

#include <array>
#include <string_view>

namespace quorvane::copy_texts {

inline constexpr std::string_view unsupported = "Узел не поддерживает копирование: обновите server API";
inline constexpr std::string_view invalid_operation_id = "invalid copy operation identifier";

inline constexpr std::array all = {unsupported};
inline constexpr std::array untranslated = {invalid_operation_id};

}  // namespace quorvane::copy_texts
