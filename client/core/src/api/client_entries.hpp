#pragma once
// The node's calls for a resource's entries, the node's users and the resource templates. Each sends one
// request through send_with_relogin and completes with the reply's JSON value (null for a 204) or, where
// the reply is of no use, plain success.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "api/call_frame.hpp"
#include "records/account_fields.hpp"

namespace quorvane {

// Every text field is sent as a string ("" for an empty one) and unchanged; the optional ids as null when
// absent.
boost::asio::awaitable<ApiResult> api_create_entry(const ApiSession& session, std::int64_t resource_id,
                                                   const EntryFields& fields);
// Sends every field, changed or not, but not the resource; `expected_updated_at` lets the node refuse a stale
// edit.
boost::asio::awaitable<ApiResult> api_update_entry(const ApiSession& session, std::int64_t entry_id,
                                                   const OptionalText& expected_updated_at, const EntryFields& fields);
boost::asio::awaitable<ApiDone> api_delete_entry(const ApiSession& session, std::int64_t entry_id);

// `role` ("admin", "editor", "viewer") is sent as given, unchecked. A user's role and password are
// changed by separate calls; the username never changes.
boost::asio::awaitable<ApiResult> api_create_user(const ApiSession& session, const std::string& username,
                                                  const std::string& password, const std::string& role);
boost::asio::awaitable<ApiResult> api_set_user_role(const ApiSession& session, std::int64_t user_id,
                                                    const std::string& role);
boost::asio::awaitable<ApiDone> api_set_user_password(const ApiSession& session, std::int64_t user_id,
                                                      const std::string& password);
boost::asio::awaitable<ApiDone> api_delete_user(const ApiSession& session, std::int64_t user_id);

// `schema_json` (the template's field list) is sent as the JSON value itself.
boost::asio::awaitable<ApiResult> api_create_template(const ApiSession& session, const std::string& name,
                                                      json::JsonValue schema_json, const std::string& instructions_md);
boost::asio::awaitable<ApiResult> api_update_template(const ApiSession& session, std::int64_t template_id,
                                                      const std::string& name, json::JsonValue schema_json,
                                                      const std::string& instructions_md);
boost::asio::awaitable<ApiDone> api_delete_template(const ApiSession& session, std::int64_t template_id);

}  // namespace quorvane
