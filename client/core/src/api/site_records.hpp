#pragma once
// The records of the personal-site calls beside Site and CachedSite: a change to one site, the order to
// move one into an environment, and one page of the user's sites. An EditSite without a password (missing
// or null) is written with `password` null, so the node keeps the one it has.
//
//   auto page = site_page_value_dispatch(reply);      // SitePage, or "missing field `can_transfer`"
//   json::JsonValue body = edit_site_to_value(edit);  // {"password":null,"updated_at":…,"url":…,"username":…}

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/sites.hpp"

namespace quorvane {

struct EditSite {
    std::string url;
    std::string username;
    std::optional<std::string> password;  // absent: the node keeps the password it has
    std::string updated_at;
    bool operator==(const EditSite&) const = default;
};

struct TransferSite {
    std::int64_t environment_id = 0;
    std::string name;
    std::string updated_at;
    bool operator==(const TransferSite&) const = default;
};

struct SitePage {
    std::vector<Site> sites;
    std::uint64_t total = 0;  // all of the user's sites, not only this page's
    bool can_write = false;
    bool can_transfer = false;
    std::string scope;  // the list call takes only "personal"
    bool operator==(const SitePage&) const = default;
};

// One Site object (five members, never a password) per cached site, in list order.
json::JsonValue sites_to_value(const std::vector<CachedSite>& sites);
json::JsonValue serialize_site_value(const Site& site);
std::expected<SitePage, json::JsonError> site_page_value_dispatch(const json::JsonValue& value);
std::expected<Site, json::JsonError> site_value_dispatch(const json::JsonValue& value);
json::JsonValue edit_site_to_value(const EditSite& edit);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<EditSite> {
    static constexpr std::string_view name = "EditSite";
    static constexpr auto members = std::tuple{
        field<&EditSite::url>("url"),
        field<&EditSite::username>("username"),
        field<&EditSite::password>("password"),  // missing or null in an object; null in the array form
        field<&EditSite::updated_at>("updated_at"),
    };
};

template <>
struct Record<TransferSite> {
    static constexpr std::string_view name = "TransferSite";
    static constexpr auto members = std::tuple{
        field<&TransferSite::environment_id>("environment_id"),
        field<&TransferSite::name>("name"),
        field<&TransferSite::updated_at>("updated_at"),
    };
};

template <>
struct Record<SitePage> {
    static constexpr std::string_view name = "SitePage";
    static constexpr auto members = std::tuple{
        field<&SitePage::sites>("sites"),         field<&SitePage::total>("total"),
        field<&SitePage::can_write>("can_write"), field<&SitePage::can_transfer>("can_transfer"),
        field<&SitePage::scope>("scope"),
    };
};

}  // namespace quorvane::json
