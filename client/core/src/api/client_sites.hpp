#pragma once
// The node's personal-site calls: one page of the user's sites, a change to one, its move into an
// environment of the shared store, its deletion and its credentials. Each is one timed call (30 s for the
// pin check, the request, a sign-in again and its repeat together); a reply that does not read as the
// record the call expects is "Invalid sites response".
//
//   auto page = co_await api_list_sites_page(session, 0);   // GET /api/sites?limit=200&offset=0
//   auto site = co_await api_update_site(session, 7, edit); // PUT /api/sites/7

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/api_texts.hpp"
#include "api/site_records.hpp"
#include "api/timed_call.hpp"
#include "records/sites.hpp"

namespace quorvane {

inline constexpr std::string_view invalid_sites_response_text = api_texts::invalid_sites_response;
inline constexpr std::string_view personal_sites_unsupported_text = api_texts::personal_sites_unsupported;

// One page of at most 200 sites from `offset`; a page whose scope is not exactly "personal" is
// "Server does not support personal sites".
boost::asio::awaitable<ApiRecord<SitePage>> api_list_sites_page(const ApiSession& session, std::uint64_t offset,
                                                                CallLimits limits = {});
boost::asio::awaitable<ApiRecord<Site>> api_update_site(const ApiSession& session, std::int64_t site_id,
                                                        const EditSite& edit, CallLimits limits = {});
// These three hand back the node's reply unchanged (null for a 204).
boost::asio::awaitable<ApiResult> api_transfer_site(const ApiSession& session, std::int64_t site_id,
                                                    const TransferSite& transfer, CallLimits limits = {});
boost::asio::awaitable<ApiResult> api_delete_site(const ApiSession& session, std::int64_t site_id,
                                                  CallLimits limits = {});
boost::asio::awaitable<ApiResult> api_site_credentials(const ApiSession& session, std::int64_t site_id,
                                                       CallLimits limits = {});

// A timed request of the site and authenticator calls, its reply read as T: one text, "Invalid sites
// response", for any reply that does not read, as the page shows it for both families.
template <class T>
boost::asio::awaitable<ApiRecord<T>> sites_request(const ApiSession& session, std::string method, std::string path,
                                                   std::optional<json::JsonValue> body, CallLimits limits = {}) {
    return as_record<T>(send_timed(session, std::move(method), std::move(path), std::move(body), limits),
                        invalid_sites_response_text);
}

}  // namespace quorvane
