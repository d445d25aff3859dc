/*
 * Declares the create, update and delete calls for members; the first two complete with the node's
 * reply, the last with plain success.
 */
#pragma once
// The node's calls for a project's team members (contact cards: a free-text role, email, telegram).

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "api/call_frame.hpp"

namespace quorvane {

// The id is the project's here, but the member's in the two calls below.
boost::asio::awaitable<ApiResult> api_create_member(const ApiSession& session, std::int64_t project_id,
                                                    const std::string& name, const std::string& role,
                                                    const std::string& email, const std::string& telegram);
// Sends all four texts, so pass the current value of those that should stay.
boost::asio::awaitable<ApiResult> api_update_member(const ApiSession& session, std::int64_t member_id,
                                                    const std::string& name, const std::string& role,
                                                    const std::string& email, const std::string& telegram);
boost::asio::awaitable<ApiDone> api_delete_member(const ApiSession& session, std::int64_t member_id);

}  // namespace quorvane
