/*
 * Describes two kinds of personal record, each with a cached form that holds the plain record and
 * adds its secret beside it. The plain structs have no place for the secret, so code handed only a
 * Site or an Authenticator does not carry one. The cached tables embed the plain ones, so a member
 * added to a plain table appears in the cached JSON too.
 */
#pragma once
// The user's personal site logins and one-time-code generators, and the forms in which a snapshot caches
// them with their secrets: one object holding the base record's members and the secret.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/record_mapping.hpp"

namespace quorvane {

struct Site {
    std::int64_t id = 0;
    std::string url;
    std::string username;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Site&) const = default;
};

struct Authenticator {
    std::int64_t id = 0;
    std::string url;
    std::string name;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Authenticator&) const = default;
};

struct CachedSite {
    Site site;
    std::string password;
    // Two cached copies of the same site are unequal once the password alone differs.
    bool operator==(const CachedSite&) const = default;
};

struct CachedAuthenticator {
    Authenticator authenticator;
    std::string secret;
    bool operator==(const CachedAuthenticator&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<Site> {
    static constexpr std::string_view name = "Site";
    // No member has a fallback here, not even username, which an Entry may lack.
    static constexpr auto members = std::tuple{
        field<&Site::id>("id"),
        field<&Site::url>("url"),
        field<&Site::username>("username"),
        field<&Site::created_at>("created_at"),
        field<&Site::updated_at>("updated_at"),
    };
};

template <>
struct Record<Authenticator> {
    static constexpr std::string_view name = "Authenticator";
    static constexpr auto members = std::tuple{
        field<&Authenticator::id>("id"),
        field<&Authenticator::url>("url"),
        field<&Authenticator::name>("name"),
        field<&Authenticator::created_at>("created_at"),
        field<&Authenticator::updated_at>("updated_at"),
    };
};

template <>
struct Record<CachedSite> {
    // Embedding keeps the JSON flat: {"id": 7, "url": "...", ..., "password": "..."}. Site's table
    // must therefore not gain a member named password, as both would land in one object.
    static constexpr std::string_view name = "CachedSite";
    static constexpr auto members = std::tuple{
        embed<&CachedSite::site>(),
        field<&CachedSite::password>("password"),
    };
};

template <>
struct Record<CachedAuthenticator> {
    static constexpr std::string_view name = "CachedAuthenticator";
    // The same flat layout applies, so the name secret has to stay free in Authenticator's table.
    static constexpr auto members = std::tuple{
        embed<&CachedAuthenticator::authenticator>(),
        field<&CachedAuthenticator::secret>("secret"),
    };
};

}  // namespace quorvane::json
