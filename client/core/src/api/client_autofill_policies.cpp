/*
 * Reads and replaces the autofill rules of one record, a site or a resource, with both calls using
 * the same path.
 */
#include "api/client_autofill_policies.hpp"

#include "api/call_frame.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

std::string policy_path(PolicyOwner owner, std::int64_t record_id) {
    return "/api/autofill-policies/" + std::string(policy_owner_name(owner)) + "/" + path_id(record_id);
}

}  // namespace

// Whatever is not `site` gives "resource", so a new enumerator needs its own branch here, or its
// requests would go to resource paths.
std::string_view policy_owner_name(PolicyOwner owner) { return owner == PolicyOwner::site ? "site" : "resource"; }

asio::awaitable<ApiResult> api_autofill_policy(const ApiSession& session, PolicyOwner owner, std::int64_t record_id,
                                               CallLimits limits) {
    return send_timed(session, "GET", policy_path(owner, record_id), std::nullopt, limits);
}

asio::awaitable<ApiResult> api_save_autofill_policy(const ApiSession& session, PolicyOwner owner,
                                                    std::int64_t record_id, const PolicyRulesEdit& edit,
                                                    CallLimits limits) {
    // The edit is written to JSON during this call, before the awaitable is returned.
    return send_timed(session, "PUT", policy_path(owner, record_id), json::write_value(edit), limits);
}

}  // namespace quorvane
