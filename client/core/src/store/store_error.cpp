/*
 * Turns the alternative held in `kind` into one owned string: the vault error's text, a fixed
 * text, a filled pattern or the stored message.
 */
#include "store/store_error.hpp"

#include "common/text_pattern.hpp"
#include "store/store_texts.hpp"

namespace quorvane {

std::string StoreError::text() const {
    if (const auto* vault = std::get_if<VaultError>(&kind)) return vault->text();
    if (std::holds_alternative<LocalContourExists>(kind)) return std::string(store_texts::local_contour_exists);
    if (std::holds_alternative<NotLocal>(kind)) return std::string(store_texts::not_local);
    if (const auto* missing = std::get_if<NotFound>(&kind)) return fill_text(store_texts::not_found, {missing->what});
    // Relies on the four tests above: an untested alternative would throw
    // `std::bad_variant_access` here.
    return std::get<Invalid>(kind).message;
}

}  // namespace quorvane
