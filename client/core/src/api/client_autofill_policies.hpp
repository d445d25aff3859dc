#pragma once
// The node's address rules of one record (a resource, or a personal site): read the policy with whether
// the user may change it, and replace its rules under the update time the user started from. Both are
// timed calls (30 s for the pin check, the request, a sign-in again and its repeat together) and hand back
// the node's reply as it came (null for a 204): the caller reads what it needs of it.
//
//   auto reply = co_await api_autofill_policy(session, PolicyOwner::resource, 5);
//   // GET /api/autofill-policies/resource/5 → {"can_write":true,"policy":{…}}
//   auto saved = co_await api_save_autofill_policy(session, PolicyOwner::site, 7, {"2026-01-01T00:00:00Z", rules});
//   // PUT /api/autofill-policies/site/7 {"expected_updated_at":"2026-01-01T00:00:00Z","rules":[…]}

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/timed_call.hpp"
#include "json/record_mapping.hpp"
#include "records/autofill.hpp"

namespace quorvane {

// What the node keys its rules by: the record kind of AutofillPolicy::kind.
enum class PolicyOwner { resource, site };

// "resource" or "site".
std::string_view policy_owner_name(PolicyOwner owner);

// The body of the replacement: the kind and id travel only in the path.
struct PolicyRulesEdit {
    std::string expected_updated_at;
    std::vector<UriRule> rules;
};

boost::asio::awaitable<ApiResult> api_autofill_policy(const ApiSession& session, PolicyOwner owner,
                                                      std::int64_t record_id, CallLimits limits = {});
boost::asio::awaitable<ApiResult> api_save_autofill_policy(const ApiSession& session, PolicyOwner owner,
                                                           std::int64_t record_id, const PolicyRulesEdit& edit,
                                                           CallLimits limits = {});

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<PolicyRulesEdit> {
    static constexpr std::string_view name = "PolicyRulesEdit";
    static constexpr auto members = std::tuple{
        field<&PolicyRulesEdit::expected_updated_at>("expected_updated_at"),
        field<&PolicyRulesEdit::rules>("rules"),
    };
};

}  // namespace quorvane::json
