#pragma once
// A web page's origin, and the one change the browser bridge and the local store make to a resource's
// addresses: adding a page's origin to the lines of its data member "url".
//
//   http_origin_of(" HTTPS://A.Example:443/x ")   // "https://a.example"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.hpp"

namespace quorvane {

// The origin of an http or https address: scheme, "://", host, and ":port" only for a port other than the
// scheme's default; none for any other text.
std::optional<std::string> http_origin_of(std::string_view text);

// Why an origin could not be added; each caller names it with its own text.
enum class OriginRefusal {
    not_http,       // the page's address has no http(s) origin
    url_not_text,   // the data's "url" member is present but not a text
    not_an_object,  // the data is neither an object nor null
};

// Adds the page's origin to `data`: false when one of its "url" lines has that origin already, true when it
// was added (a trimmed text gets a line feed and the origin, a blank or missing one becomes the origin, null
// data becomes an object). On a refusal the data is unchanged. Only the member "url" is read or written.
std::expected<bool, OriginRefusal> add_page_origin(json::JsonValue& data, std::string_view page);

}  // namespace quorvane
