#pragma once
// The address rules by which a record is offered for filling web pages.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"

namespace quorvane {

struct UriRule {
    std::string url;
    std::string mode;  // "exact", "origin" or "subdomains"; any other text matches no page
    std::vector<std::string> subdomains;
    bool operator==(const UriRule&) const = default;
};

struct AutofillPolicy {
    std::string kind;  // "resource" or "site"
    std::int64_t record_id = 0;
    std::vector<UriRule> rules;  // empty: no policy; the record's own addresses serve
    std::string updated_at;
    bool operator==(const AutofillPolicy&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<UriRule> {
    static constexpr std::string_view name = "UriRule";
    static constexpr auto members = std::tuple{
        field<&UriRule::url>("url"),
        field<&UriRule::mode>("mode"),
        field<&UriRule::subdomains>("subdomains", Absent::fallback),
    };
};

template <>
struct Record<AutofillPolicy> {
    static constexpr std::string_view name = "AutofillPolicy";
    static constexpr auto members = std::tuple{
        field<&AutofillPolicy::kind>("kind"),
        field<&AutofillPolicy::record_id>("record_id"),
        field<&AutofillPolicy::rules>("rules"),
        field<&AutofillPolicy::updated_at>("updated_at"),
    };
};

}  // namespace quorvane::json
