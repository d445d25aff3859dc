/*
 * Keeps the outcome of an import as an operation id, the resource ids and a revision, and wraps
 * that in a second record with a digest for local storage. No member of either table is marked
 * with a fallback.
 */
#pragma once
// Receipts of resource imports: the node's, and the one stored for an import into a local profile.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"

namespace quorvane {

struct Receipt {
    std::string operation_id;
    std::vector<std::int64_t> resource_ids;
    std::int64_t revision = 0;
    // The ids compare in order, so [1, 2] and [2, 1] make unequal receipts.
    bool operator==(const Receipt&) const = default;
};

struct LocalReceipt {
    std::string digest;
    Receipt receipt;
    bool operator==(const LocalReceipt&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<Receipt> {
    static constexpr std::string_view name = "Receipt";
    static constexpr auto members = std::tuple{
        field<&Receipt::operation_id>("operation_id"),
        field<&Receipt::resource_ids>("resource_ids"),
        field<&Receipt::revision>("revision"),
    };
};

template <>
struct Record<LocalReceipt> {
    static constexpr std::string_view name = "LocalReceipt";
    // The receipt is a field, not embedded, so it nests: {"digest": "...", "receipt":
    // {"operation_id": "...", ...}}.
    static constexpr auto members = std::tuple{
        field<&LocalReceipt::digest>("digest"),
        field<&LocalReceipt::receipt>("receipt"),
    };
};

}  // namespace quorvane::json
