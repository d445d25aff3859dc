#pragma once
// POST /api/v1/resource-url: the extension adds the origin of the page the user is on to the addresses (the
// "url" lines of the data) of a cached resource, so that later lookups find that resource for the page. A
// local profile's contour is edited and saved under one lock section; a remote resource is sent whole to
// the node and the contour refreshed. An origin listed already writes nothing anywhere.
//
//   {"profile_id":"p","resource_id":4,"origin":"https://a.example/login"}
//   → 200 {"cache_synced":true,"changed":true,"saved":true}                      (local)
//   → 200 {"cache_synced":true,"changed":true,"resource":{…the node's reply…},"saved":true}   (remote)

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"

namespace quorvane {

struct AddUrlRequest {
    std::string profile_id;
    std::int64_t resource_id = 0;
    std::string origin;  // the page's address as the extension saw it
};

// The remote road never holds the store lock across a node call.
boost::asio::awaitable<HttpAnswer> bridge_resources_handler(BridgeState state, AddUrlRequest request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<AddUrlRequest> {
    static constexpr std::string_view name = "AddUrlRequest";
    static constexpr auto members = std::tuple{
        field<&AddUrlRequest::profile_id>("profile_id"),
        field<&AddUrlRequest::resource_id>("resource_id"),
        field<&AddUrlRequest::origin>("origin"),
    };
};

}  // namespace quorvane::json
