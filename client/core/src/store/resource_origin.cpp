/*
 * Reduces web addresses to their origin and adds a page's origin to resource data unless a line
 * has it already. Page and stored lines both go through http_origin_of, so they are compared by
 * origin, not by spelling or path. The shape of the data is checked before each write.
 */
#include "store/resource_origin.hpp"

#include "common/unicode_trim.hpp"
#include "net/url.hpp"

namespace quorvane {
namespace {

// True when one trimmed, non-empty line of the text has the origin.
bool has_origin_line(std::string_view text, const std::string& origin) {
    for (;;) {
        std::size_t end = text.find('\n');
        // On the last line end is npos, and substr then takes all that is left.
        std::string_view line = trim_unicode_whitespace(text.substr(0, end));
        if (!line.empty() && http_origin_of(line) == origin) return true;
        if (end == std::string_view::npos) return false;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<std::string> http_origin_of(std::string_view text) {
    auto url = parse_url(trim_unicode_whitespace(text));
    if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host) return std::nullopt;
    std::string origin = url->scheme + "://" + *url->host;
    if (url->port) {
        origin += ':';
        origin += std::to_string(*url->port);
    }
    return origin;
}

std::expected<bool, OriginRefusal> add_page_origin(json::JsonValue& data, std::string_view page) {
    auto origin = http_origin_of(page);
    if (!origin) return std::unexpected(OriginRefusal::not_http);
    if (data.is_null()) {
        data = json::JsonValue::object({{"url", *origin}});
        return true;
    }
    if (!data.is_object()) return std::unexpected(OriginRefusal::not_an_object);
    auto url = data.find("url");
    if (url == data.end()) {
        data["url"] = *origin;
        return true;
    }
    if (!url->is_string()) return std::unexpected(OriginRefusal::url_not_text);
    const std::string& current = url->get_ref<const std::string&>();
    if (has_origin_line(current, *origin)) return false;
    // A view into the member's own text, so the new value must be built completely before it is
    // assigned over it.
    std::string_view kept = trim_unicode_whitespace(current);
    *url = kept.empty() ? *origin : std::string(kept) + "\n" + *origin;
    return true;
}

}  // namespace quorvane
