#pragma once
// The node's calls for projects, environments, folders, resources and resource certificates. Each sends
// one request through send_with_relogin (one sign-in again on a 401) and completes with the reply's JSON
// value (null for a 204) or, for deletes, plain success.
//
//   auto folder = co_await api_create_folder(session, environment_id, "Databases", std::nullopt, std::nullopt);
//
// Project folders and environment moves are in client_sharing. The bridge's resource update is
// api_update_resource itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/call_frame.hpp"

namespace quorvane {

boost::asio::awaitable<ApiResult> api_create_project(const ApiSession& session, const std::string& name,
                                                     const std::string& description);
boost::asio::awaitable<ApiResult> api_update_project(const ApiSession& session, std::int64_t project_id,
                                                     const std::string& name, const std::string& description);
boost::asio::awaitable<ApiDone> api_delete_project(const ApiSession& session, std::int64_t project_id);

// With no project folder; the tree command passes "" as dns.
boost::asio::awaitable<ApiResult> api_create_environment(const ApiSession& session, std::int64_t project_id,
                                                         const std::string& name, const std::string& dns);
boost::asio::awaitable<ApiResult> api_create_environment_in_folder(const ApiSession& session, std::int64_t project_id,
                                                                   std::int64_t project_folder_id,
                                                                   const std::string& name);
boost::asio::awaitable<ApiResult> api_rename_environment(const ApiSession& session, std::int64_t environment_id,
                                                         const std::string& name);
boost::asio::awaitable<ApiResult> api_update_environment(const ApiSession& session, std::int64_t environment_id,
                                                         const std::string& name, const std::string& url,
                                                         const std::string& dns, const std::string& description,
                                                         const std::string& hosts);
boost::asio::awaitable<ApiDone> api_delete_environment(const ApiSession& session, std::int64_t environment_id);

// `icon` is the picture's base64 text.
boost::asio::awaitable<ApiResult> api_create_folder(const ApiSession& session, std::int64_t environment_id,
                                                    const std::string& name, OptionalId parent_folder_id,
                                                    const OptionalText& icon);
boost::asio::awaitable<ApiResult> api_update_folder(const ApiSession& session, std::int64_t folder_id,
                                                    const std::string& name, const OptionalText& icon);
boost::asio::awaitable<ApiDone> api_delete_folder(const ApiSession& session, std::int64_t folder_id);

// `data` (the field values by the template's names) is sent unchanged; `icon` is "" for none.
boost::asio::awaitable<ApiResult> api_create_resource(const ApiSession& session, std::int64_t environment_id,
                                                      const std::string& name, OptionalId template_id,
                                                      OptionalId folder_id, bool is_auth_source, json::JsonValue data,
                                                      const std::string& icon);
// `expected_updated_at` lets the node refuse an update of a resource changed meanwhile.
boost::asio::awaitable<ApiResult> api_update_resource(const ApiSession& session, std::int64_t resource_id,
                                                      const OptionalText& expected_updated_at,
                                                      OptionalId environment_id, const std::string& name,
                                                      OptionalId template_id, OptionalId folder_id, bool is_auth_source,
                                                      json::JsonValue data, const std::string& icon);
boost::asio::awaitable<ApiDone> api_delete_resource(const ApiSession& session, std::int64_t resource_id);

boost::asio::awaitable<ApiResult> api_put_resource_certificate(const ApiSession& session, std::int64_t resource_id,
                                                               const std::string& cn,
                                                               const std::vector<std::string>& san,
                                                               const std::string& not_before,
                                                               const std::string& not_after);
boost::asio::awaitable<ApiDone> api_delete_resource_certificate(const ApiSession& session, std::int64_t resource_id);

}  // namespace quorvane
