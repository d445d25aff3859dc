#pragma once
// POST /api/v1/linked-resource: the extension records a web page as a resource of its own whose
// credentials come from an authorization source. Beside the source (same environment and folder, from the
// contour's "web" template) a new resource holding the page's origin as its address is made, with one entry
// "Авторизация" that names the source and carries no secret. A local profile gets both as one edit and one
// save; on a node both are created in turn, and a refused entry takes its new resource back off the node.
//
//   {"profile_id":"p","source_resource_id":3,"origin":"https://b.example/x","title":" Page "}
//   → 200 {"cache_synced":true,"entry":{…},"resource":{…},"saved":true}

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "api/api_error.hpp"
#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"

namespace quorvane {

namespace linked_resources {

struct Request {
    std::string profile_id;
    std::int64_t source_resource_id = 0;  // the resource that serves as the authorization source
    std::string origin;                   // the page's address
    std::string title;                    // the page's name as the user gave it
};

}  // namespace linked_resources

// The extension's answer for a failed node call of this route (never the node's own text).
BridgeError linked_resource_error_text(const ApiError& error);

// Preparation and, for a local profile, the edit run in one lock section; the remote road never holds the
// lock across a node call.
boost::asio::awaitable<HttpAnswer> bridge_linked_resource_handler(BridgeState state, linked_resources::Request request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<linked_resources::Request> {
    static constexpr std::string_view name = "Request";
    static constexpr auto members = std::tuple{
        field<&linked_resources::Request::profile_id>("profile_id"),
        field<&linked_resources::Request::source_resource_id>("source_resource_id"),
        field<&linked_resources::Request::origin>("origin"),
        field<&linked_resources::Request::title>("title"),
    };
};

}  // namespace quorvane::json
