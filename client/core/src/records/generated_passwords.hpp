#pragma once
// The node's history of saved generated passwords, and the request that saves new ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"

namespace quorvane {

struct GeneratedPassword {
    std::int64_t id = 0;
    std::string password;
    std::optional<std::string> comment;
    std::string created_at;
    bool operator==(const GeneratedPassword&) const = default;
};

// Only ever written: the body of POST /api/generated-passwords.
struct NewGeneratedPasswords {
    std::vector<std::string> passwords;
    std::optional<std::string> comment;
    bool operator==(const NewGeneratedPasswords&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<GeneratedPassword> {
    static constexpr std::string_view name = "GeneratedPassword";
    static constexpr auto members = std::tuple{
        field<&GeneratedPassword::id>("id"),
        field<&GeneratedPassword::password>("password"),
        field<&GeneratedPassword::comment>("comment"),  // required in the array form
        field<&GeneratedPassword::created_at>("created_at"),
    };
};

template <>
struct Record<NewGeneratedPasswords> {
    static constexpr std::string_view name = "NewGeneratedPasswords";
    static constexpr auto members = std::tuple{
        field<&NewGeneratedPasswords::passwords>("passwords"),
        field<&NewGeneratedPasswords::comment>("comment"),
    };
};

}  // namespace quorvane::json
