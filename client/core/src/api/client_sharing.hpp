#pragma once
// The node's calls for project folders and environment moves, an entry's secret and grants, a resource's
// private data, access teams and the sharing of one object with users and teams. Each sends one request
// through send_with_relogin; records are read from the reply's value (a reply that does not fit is
// ApiError::InvalidResponse with the reader's message, e.g. "missing field `inherited`").
//
// An object kind ("project", "project_folder", "environment", "folder", "resource", "entry") goes into
// the path as one percent-encoded segment, so no text can reach another route.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/call_frame.hpp"
#include "api/sharing_records.hpp"

namespace quorvane {

// With a project folder id: PUT on that folder (the project id is not used); without: POST in the project.
boost::asio::awaitable<ApiResult> api_save_project_folder(const ApiSession& session, OptionalId project_folder_id,
                                                          std::int64_t project_id, OptionalId parent_folder_id,
                                                          const std::string& name);
boost::asio::awaitable<ApiDone> api_delete_project_folder(const ApiSession& session, std::int64_t project_folder_id);
// Without a project folder id the environment moves to the project's root.
boost::asio::awaitable<ApiResult> api_move_environment(const ApiSession& session, std::int64_t environment_id,
                                                       const std::string& name, OptionalId project_folder_id);

boost::asio::awaitable<ApiRecord<EntrySecret>> api_entry_secret(const ApiSession& session, std::int64_t entry_id);
boost::asio::awaitable<ApiRecord<std::vector<EntryGrant>>> api_list_entry_grants(const ApiSession& session,
                                                                                 std::int64_t entry_id);
// Grants or re-grants the entry to the user; no expiry is sent as null.
boost::asio::awaitable<ApiRecord<EntryGrant>> api_put_entry_grant(const ApiSession& session, std::int64_t entry_id,
                                                                  std::int64_t user_id, const OptionalText& expires_at);
boost::asio::awaitable<ApiDone> api_delete_entry_grant(const ApiSession& session, std::int64_t entry_id,
                                                       std::int64_t user_id);
// The resource's data fields as the node holds them, unshaped.
boost::asio::awaitable<ApiResult> api_resource_private_data(const ApiSession& session, std::int64_t resource_id);

boost::asio::awaitable<ApiRecord<std::vector<AccessTeam>>> api_list_access_teams(const ApiSession& session);
// With a team id: PUT on that team; without: POST a new one.
boost::asio::awaitable<ApiRecord<AccessTeam>> api_save_access_team(const ApiSession& session, OptionalId team_id,
                                                                   const std::string& name, const std::string& role);
boost::asio::awaitable<ApiDone> api_delete_access_team(const ApiSession& session, std::int64_t team_id);
// Adds the user to the team (PUT) or removes them (DELETE).
boost::asio::awaitable<ApiDone> api_set_access_team_user(const ApiSession& session, std::int64_t team_id,
                                                         std::int64_t user_id, bool include);

boost::asio::awaitable<ApiRecord<std::vector<ShareRecipient>>> api_list_share_recipients(const ApiSession& session);
// The object's grants, direct and inherited.
boost::asio::awaitable<ApiRecord<std::vector<ScopeGrant>>> api_list_scope_grants(const ApiSession& session,
                                                                                 const std::string& kind,
                                                                                 std::int64_t id);
boost::asio::awaitable<ApiRecord<ScopeGrant>> api_create_scope_grant(const ApiSession& session, const std::string& kind,
                                                                     std::int64_t id, const std::string& recipient_kind,
                                                                     std::int64_t recipient_id,
                                                                     const OptionalText& expires_at);
boost::asio::awaitable<ApiDone> api_delete_scope_grant(const ApiSession& session, const std::string& kind,
                                                       std::int64_t id, std::int64_t grant_id);

}  // namespace quorvane
