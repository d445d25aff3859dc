#pragma once
// The two node calls of a resource import into a remote profile: start an operation, and ask for the
// receipt of one by its identifier (a 404 with a JSON error: the node knows no such operation). Each runs
// as a confirmed write: 90 s in all, and each request inside may take them too. A reply that is no
// Receipt means the node does not offer imports.
//
//   auto known = co_await api_resource_import_status(session, request.operation_id);
//   if (known && !*known) auto receipt = co_await api_start_resource_import(session, std::move(request));

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/import_texts.hpp"
#include "api/resource_import/records.hpp"
#include "api/timed_call.hpp"

namespace quorvane {

boost::asio::awaitable<ApiRecord<Receipt>> api_start_resource_import(const ApiSession& session, ImportRequest request,
                                                                     CallLimits limits = {});
// Refuses, before sending, an identifier that is not 32 characters of 0-9 and a-f.
boost::asio::awaitable<ApiRecord<std::optional<Receipt>>> api_resource_import_status(const ApiSession& session,
                                                                                     std::string operation_id,
                                                                                     CallLimits limits = {});

boost::asio::awaitable<ApiRecord<Receipt>> import_request_with_timeout(const ApiSession& session, std::string method,
                                                                       std::string path,
                                                                       std::optional<json::JsonValue> body,
                                                                       CallLimits limits = {});

// 0-9 and a-f only, never the upper-case letters.
bool is_lower_hex_char(char c);
// 32 bytes, each is_lower_hex_char; the catalog copy's identifiers follow the same rule.
bool is_operation_identifier(std::string_view text);

}  // namespace quorvane
