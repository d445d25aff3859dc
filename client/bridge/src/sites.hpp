#pragma once
// The extension saves a login typed on a page as a personal site on a node: GET /api/v1/site-targets
// lists the remote profiles it can be saved to (from the vault alone), POST /api/v1/sites probes that the
// node keeps personal sites, checks the profile again, saves the site and refreshes the contour.
//
//   GET  /api/v1/site-targets → {"targets":[{"id":"p","name":"Node","scope":"personal","server_url":…,"username":…}]}
//   POST /api/v1/sites {"profile_id":"p","url":…,"username":…,"password":…}
//        → {"cache_synced":true,"saved":true,"site":{"created_at":…,"id":7,"updated_at":…,"url":…,"username":…}}

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/api_error.hpp"
#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"

namespace quorvane {

// The body of the node call that creates a personal site, the request's values unchanged.
struct NewSite {
    std::string url;
    std::string username;
    std::string password;
};

namespace sites {

struct SaveRequest {
    std::string profile_id;
    NewSite site;
};

}  // namespace sites

// The extension's text for a failed node call of the site routes (never the node's own text).
std::string site_error_text(const ApiError& error);

HttpAnswer bridge_site_targets_handler(const BridgeState& state);
// The store lock is taken three times in short sections (the session, the profile check, the refresh's
// write), never across a node call.
boost::asio::awaitable<HttpAnswer> bridge_sites_handler(BridgeState state, sites::SaveRequest request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<NewSite> {
    static constexpr std::string_view name = "NewSite";
    static constexpr auto members = std::tuple{
        field<&NewSite::url>("url"),
        field<&NewSite::username>("username"),
        field<&NewSite::password>("password"),
    };
};

template <>
struct Record<sites::SaveRequest> {
    static constexpr std::string_view name = "SaveRequest";
    static constexpr auto members = std::tuple{
        field<&sites::SaveRequest::profile_id>("profile_id"),
        embed<&sites::SaveRequest::site>(),
    };
};

}  // namespace quorvane::json
