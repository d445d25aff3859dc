/*
 * Decides which URIs count as the page's own and where it may navigate.
 */
#include "page_origin.hpp"

namespace quorvane {

bool is_app_origin_uri(std::string_view uri) {
    if (!uri.starts_with(app_origin)) return false;
    std::string_view rest = uri.substr(app_origin.size());
    // The origin must end here; a following "x" or ":80" would name another place.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_allowed_navigation(std::string_view uri) {
    return is_app_origin_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace quorvane
