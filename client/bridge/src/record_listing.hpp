#pragma once
// The record listing's rows: every credential of the vault the extension could fill, each placed in its
// environment and project and marked by its record's address rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contour_index.hpp"
#include "json/record_mapping.hpp"
#include "request_records.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane {

// One credential of the listing; its members stand in name order.
struct RecordTarget {
    std::optional<std::int64_t> environment_id;
    std::string environment_name;
    RecordKind kind = RecordKind::entry;
    std::string profile_id;
    ProfileKind profile_kind = ProfileKind::remote;
    std::string profile_name;
    std::optional<std::int64_t> project_id;
    std::string project_name;
    std::int64_t record_id = 0;
    std::optional<std::int64_t> resource_id;
    std::string resource_name;
    std::string title;
    bool uri_policy_set = false;
    std::string url;
    std::string username;
    bool operator==(const RecordTarget&) const = default;
};

// Sites first, then the accounts of every resource placed in its environment and project, each row
// marked by its record's address rules; the caller holds the store lock.
std::vector<RecordTarget> collect_origin_credentials(const VaultData& vault);
// The same rows from contours already indexed.
std::vector<RecordTarget> origin_credentials_among(const std::vector<ProfileContour>& contours);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<RecordTarget> {
    static constexpr std::string_view name = "RecordTarget";
    static constexpr auto members = std::tuple{
        field<&RecordTarget::environment_id>("environment_id"),
        field<&RecordTarget::environment_name>("environment_name"),
        field<&RecordTarget::kind>("kind"),
        field<&RecordTarget::profile_id>("profile_id"),
        field<&RecordTarget::profile_kind>("profile_kind"),
        field<&RecordTarget::profile_name>("profile_name"),
        field<&RecordTarget::project_id>("project_id"),
        field<&RecordTarget::project_name>("project_name"),
        field<&RecordTarget::record_id>("record_id"),
        field<&RecordTarget::resource_id>("resource_id"),
        field<&RecordTarget::resource_name>("resource_name"),
        field<&RecordTarget::title>("title"),
        field<&RecordTarget::uri_policy_set>("uri_policy_set"),
        field<&RecordTarget::url>("url"),
        field<&RecordTarget::username>("username"),
    };
};

}  // namespace quorvane::json
