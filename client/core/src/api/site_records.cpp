/*
 * Converts site records to and from JSON values through their member tables, handing a read
 * failure back as a JsonError.
 */
#include "api/site_records.hpp"

namespace quorvane {

json::JsonValue sites_to_value(const std::vector<CachedSite>& sites) {
    json::JsonValue array = json::JsonValue::array();
    // Only the inner site is written, so whatever else a CachedSite holds stays out; an empty list
    // gives an empty array.
    for (const CachedSite& cached : sites) array.push_back(serialize_site_value(cached.site));
    return array;
}

json::JsonValue serialize_site_value(const Site& site) { return json::write_value(site); }

std::expected<SitePage, json::JsonError> site_page_value_dispatch(const json::JsonValue& value) {
    return json::read_value<SitePage>(value);
}

std::expected<Site, json::JsonError> site_value_dispatch(const json::JsonValue& value) {
    return json::read_value<Site>(value);
}

json::JsonValue edit_site_to_value(const EditSite& edit) { return json::write_value(edit); }

}  // namespace quorvane
