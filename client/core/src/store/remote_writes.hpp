#pragma once
// The remote road of the store's write commands: the session built from the stored profile (the lock
// held only for that), one node call chosen from the request, and the contour refreshed after a success.
// Everything goes to the node as received — untrimmed, unchecked —; only the owner ids and a few
// arguments are required before a call, and only after the session exists.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/cert.hpp"
#include "records/account_fields.hpp"
#include "store/command_frame.hpp"
#include "store/local_members.hpp"
#include "store/local_resources.hpp"
#include "store/local_tree.hpp"
#include "sync/session.hpp"

namespace quorvane {

// What a node call hands on to the refresh: the reply to answer (with "cache_synced" added), or a text.
using RemoteCall = std::function<boost::asio::awaitable<CommandResult>(const ApiSession&)>;

// Session, call, then finish_remote_write; the session's text or the call's text is the answer otherwise.
boost::asio::awaitable<CommandResult> write_remotely(SharedVaultStore state, std::string profile_id,
                                                     SessionLimits limits, RemoteCall call);

// The node's reply to the save; a kind outside the four answers "server returned 400: unknown tree kind
// '{kind}'" without a call.
boost::asio::awaitable<CommandResult> send_tree_save(const ApiSession& session, const TreeItemSave& request);
// {"deleted": true} once the node deleted the item.
boost::asio::awaitable<CommandResult> send_tree_delete(const ApiSession& session, const std::string& kind,
                                                       std::int64_t id);

// An update sends the form with the expected update time for the node to judge (not the resource: an entry
// never moves); a new entry goes under the resource. The node's reply.
boost::asio::awaitable<CommandResult> send_entry_save(const ApiSession& session, std::int64_t resource_id,
                                                      std::optional<std::int64_t> entry_id,
                                                      const std::optional<std::string>& expected_updated_at,
                                                      const EntryFields& fields);
// {"saved": true}: the node's reply is not used.
boost::asio::awaitable<CommandResult> send_entry_delete(const ApiSession& session, std::int64_t entry_id);

// A new resource needs its environment ("environment_id is required"); an update sends the expected update
// time for the node to judge.
boost::asio::awaitable<CommandResult> send_resource_save(const ApiSession& session,
                                                         std::optional<std::int64_t> resource_id,
                                                         const std::optional<std::string>& expected_updated_at,
                                                         std::optional<std::int64_t> environment_id,
                                                         const ResourceFields& fields);
// {"saved": true}: the node's reply is not used.
boost::asio::awaitable<CommandResult> send_environment_details(const ApiSession& session, std::int64_t environment_id,
                                                               const std::string& name,
                                                               const EnvironmentDetails& details);

// The facts of a resource's certificate as read now: the node's reply.
boost::asio::awaitable<CommandResult> send_certificate_save(const ApiSession& session, std::int64_t resource_id,
                                                            const CertificateFields& facts);
// {"saved": true}: the node's reply is not used.
boost::asio::awaitable<CommandResult> send_certificate_delete(const ApiSession& session, std::int64_t resource_id);

struct UserSave {
    std::optional<std::int64_t> user_id;
    std::string username;
    std::optional<std::string> password;
    std::optional<std::string> role;
};
// An update sends the role, then the password (each only when given; no username); a new user needs a
// password ("password is required"), then a role ("role is required"). {"saved": true}.
boost::asio::awaitable<CommandResult> send_user_save(const ApiSession& session, const UserSave& request);
boost::asio::awaitable<CommandResult> send_user_delete(const ApiSession& session, std::int64_t user_id);

boost::asio::awaitable<CommandResult> send_template_save(const ApiSession& session,
                                                         std::optional<std::int64_t> template_id,
                                                         const std::string& name, const json::JsonValue& schema,
                                                         const std::string& instructions);
boost::asio::awaitable<CommandResult> send_template_delete(const ApiSession& session, std::int64_t template_id);

// An update does not send the project: a member never moves through it.
boost::asio::awaitable<CommandResult> send_member_save(const ApiSession& session, std::optional<std::int64_t> member_id,
                                                       std::int64_t project_id, const MemberFields& fields);
boost::asio::awaitable<CommandResult> send_member_delete(const ApiSession& session, std::int64_t member_id);

}  // namespace quorvane
