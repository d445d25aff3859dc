#pragma once
// Many resources of one template, each with its accounts, created in one folder or environment from one
// JSON document. The document is checked against the cached contour before anything is sent or stored. A
// repeated attempt with the same operation id never imports twice: the node is asked for the operation
// first, and a local import keeps a receipt per profile and operation id. A failure text that begins with
// "INVALID_IMPORT: " refuses the document itself.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/resource_import/records.hpp"
#include "api/timed_call.hpp"
#include "records/snapshot.hpp"
#include "store/command_frame.hpp"
#include "sync/session.hpp"

namespace quorvane {

inline constexpr std::size_t import_text_limit = 16'777'216;

struct PreparedImport {
    std::vector<Resource> resources;  // ids: positions from 1, replaced when stored
    std::vector<Entry> entries;       // resource_id: the provisional id of its resource
};

// "Некорректный JSON: строка {line}, столбец {column}" for malformed text, a trailing character, a missing,
// doubled, mistyped or unknown member.
std::expected<ImportRequest, std::string> parse_import_request(std::string_view text);

// The checks every document passes against a snapshot, in order; the first failure's text.
std::expected<PreparedImport, std::string> validate_import_request(const ImportRequest& request,
                                                                   const Snapshot& snapshot, const Clock& clock);

struct ImportLimits {
    SessionLimits session;
    CallLimits call;  // 90 s for each node call
};

// The receipt {"operation_id", "resource_ids", "revision"}, with "cache_synced" on a remote profile.
boost::asio::awaitable<CommandResult> import_resource_document(SharedVaultStore state, std::string profile_id,
                                                               std::string request_json, ImportLimits limits = {});

}  // namespace quorvane
