#include "store/store_error.hpp"

namespace quorvane {

std::string StoreError::text() const {
    if (const auto* vault = std::get_if<VaultError>(&kind)) return vault->text();
    if (std::holds_alternative<LocalContourExists>(kind)) return "локальный контур уже существует";
    if (std::holds_alternative<NotLocal>(kind)) return "это не локальный контур";
    if (const auto* missing = std::get_if<NotFound>(&kind)) return "не найдено: " + missing->what;
    return std::get<Invalid>(kind).message;
}

}  // namespace quorvane
