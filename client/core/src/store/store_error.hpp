#pragma once
// The error of the local-store operations and the profile-store edits, shown to the page by its text.

#include <string>
#include <variant>

#include "vault/vault_error.hpp"

namespace quorvane {

struct StoreError {
    struct LocalContourExists {};
    struct NotLocal {};
    struct NotFound {
        std::string what;  // a noun in Russian, or the profile id of a missing contour
    };
    struct Invalid {
        std::string message;  // a field rule's or an edit's own message
    };
    std::variant<VaultError, LocalContourExists, NotLocal, NotFound, Invalid> kind;

    static StoreError vault(VaultError error) { return {std::move(error)}; }
    static StoreError local_contour_exists() { return {LocalContourExists{}}; }
    static StoreError not_local() { return {NotLocal{}}; }
    static StoreError not_found(std::string what) { return {NotFound{std::move(what)}}; }
    static StoreError invalid(std::string message) { return {Invalid{std::move(message)}}; }

    // The vault error's own text, "локальный контур уже существует", "это не локальный контур",
    // "не найдено: {what}", or the message unchanged.
    std::string text() const;
};

}  // namespace quorvane
