/*
 * Sends the timed requests for sites. List and update go through sites_request, which reads the
 * reply as a record, and the list is then checked by personal_page_only; transfer, delete and
 * credentials return the reply as send_timed gives it.
 */
#include "api/client_sites.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

// Takes the awaitable by value and moves it into co_await, because an asio::awaitable cannot be
// copied.
asio::awaitable<ApiRecord<SitePage>> personal_page_only(asio::awaitable<ApiRecord<SitePage>> call) {
    auto page = co_await std::move(call);
    // An earlier error skips the test and is returned unchanged. The comparison is exact, so
    // "Personal" or an empty scope also becomes an error.
    if (page && page->scope != "personal") {
        co_return std::unexpected(ApiError::invalid_response(std::string(personal_sites_unsupported_text)));
    }
    co_return page;
}

}  // namespace

asio::awaitable<ApiRecord<SitePage>> api_list_sites_page(const ApiSession& session, std::uint64_t offset,
                                                         CallLimits limits) {
    // The third page starts at offset 400.
    std::string path = "/api/sites?limit=200&offset=" + std::to_string(offset);
    return personal_page_only(sites_request<SitePage>(session, "GET", std::move(path), std::nullopt, limits));
}

asio::awaitable<ApiRecord<Site>> api_update_site(const ApiSession& session, std::int64_t site_id, const EditSite& edit,
                                                 CallLimits limits) {
    return sites_request<Site>(session, "PUT", "/api/sites/" + path_id(site_id), edit_site_to_value(edit), limits);
}

asio::awaitable<ApiResult> api_transfer_site(const ApiSession& session, std::int64_t site_id,
                                             const TransferSite& transfer, CallLimits limits) {
    return send_timed(session, "POST", "/api/sites/" + path_id(site_id) + "/transfer", json::write_value(transfer),
                      limits);
}

asio::awaitable<ApiResult> api_delete_site(const ApiSession& session, std::int64_t site_id, CallLimits limits) {
    return send_timed(session, "DELETE", "/api/sites/" + path_id(site_id), std::nullopt, limits);
}

asio::awaitable<ApiResult> api_site_credentials(const ApiSession& session, std::int64_t site_id, CallLimits limits) {
    return send_timed(session, "GET", "/api/sites/" + path_id(site_id) + "/credentials", std::nullopt, limits);
}

}  // namespace quorvane
