#pragma once
// Catalog copy: one item of the store tree, with what lies under it, exported by one node as a bundle and
// imported by another under a destination item. The client reads the bundle as records and writes them
// again, so members the records do not have, and the entry members that are only ever read, do not reach
// the destination (a source node's ids mean nothing to another). Each call is a confirmed write: 90 s in
// all, each request inside as well. A node that answers 404 or 405 without JSON, or with something that
// is not the expected record, does not offer copies: "Узел не поддерживает копирование: обновите server API".
//
//   auto receipt = co_await api_catalog_import_status(destination, operation_id);   // none: not yet done
//   auto bundle = co_await api_export_catalog(source, "environment", 4);
//   auto done = co_await api_import_catalog(destination, operation_id, target, std::move(*bundle));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/api_texts.hpp"
#include "api/copy_texts.hpp"
#include "api/timed_call.hpp"
#include "json/record_mapping.hpp"
#include "records/autofill.hpp"
#include "records/entries.hpp"
#include "records/resources.hpp"
#include "records/templates.hpp"
#include "records/tree.hpp"

namespace quorvane {

struct CopyTarget {
    std::string kind;
    std::int64_t id = 0;
    bool operator==(const CopyTarget&) const = default;
};

struct CopyBundle {
    std::vector<AutofillPolicy> autofill_policies;  // left out of the written form when empty
    std::uint8_t version = 0;                       // forwarded as read, never checked
    CopyTarget target;
    std::vector<ProjectFolder> project_folders;
    std::vector<Environment> environments;
    std::vector<Folder> folders;
    std::vector<Resource> resources;
    std::vector<Entry> entries;
    std::vector<Template> templates;
    bool operator==(const CopyBundle&) const = default;
};

struct CopyReceipt {
    std::string operation_id;
    std::string kind;
    std::int64_t id = 0;
    std::int64_t revision = 0;
    bool operator==(const CopyReceipt&) const = default;
};

boost::asio::awaitable<ApiRecord<CopyBundle>> api_export_catalog(const ApiSession& session, std::string kind,
                                                                 std::int64_t id, CallLimits limits = {});
// Sends the identifier as given; the bundle is released when the call completes.
boost::asio::awaitable<ApiRecord<CopyReceipt>> api_import_catalog(const ApiSession& session, std::string operation_id,
                                                                  const CopyTarget& destination, CopyBundle bundle,
                                                                  CallLimits limits = {});
// None when the node answers 404 with a JSON error; an identifier that is not 32 characters of 0-9 and
// a-f is refused before sending.
boost::asio::awaitable<ApiRecord<std::optional<CopyReceipt>>> api_catalog_import_status(const ApiSession& session,
                                                                                        std::string operation_id,
                                                                                        CallLimits limits = {});

// NotJson with status 404 or 405 becomes copy_unsupported_error(); every other error passes.
ApiError map_copy_not_found_error(ApiError error);
ApiError copy_unsupported_error();

// The bundle as it travels: members in name order, `autofill_policies` only when there are any.
json::JsonValue copy_bundle_to_value(const CopyBundle& bundle);
std::expected<CopyBundle, json::JsonError> read_copy_bundle(const json::JsonValue& value);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<CopyTarget> {
    static constexpr std::string_view name = "CopyTarget";
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{
        field<&CopyTarget::kind>("kind"),
        field<&CopyTarget::id>("id"),
    };
};

template <>
struct Record<CopyBundle> {
    static constexpr std::string_view name = "CopyBundle";
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{
        field<&CopyBundle::autofill_policies>("autofill_policies", Absent::fallback),
        field<&CopyBundle::version>("version"),
        field<&CopyBundle::target>("target"),
        field<&CopyBundle::project_folders>("project_folders"),
        field<&CopyBundle::environments>("environments"),
        field<&CopyBundle::folders>("folders"),
        field<&CopyBundle::resources>("resources"),
        field<&CopyBundle::entries>("entries"),
        field<&CopyBundle::templates>("templates"),
    };
};

template <>
struct Record<CopyReceipt> {
    static constexpr std::string_view name = "CopyReceipt";
    static constexpr auto members = std::tuple{
        field<&CopyReceipt::operation_id>("operation_id"),
        field<&CopyReceipt::kind>("kind"),
        field<&CopyReceipt::id>("id"),
        field<&CopyReceipt::revision>("revision"),
    };
};

}  // namespace quorvane::json
