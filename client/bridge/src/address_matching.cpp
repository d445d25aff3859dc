#include "address_matching.hpp"

#include "common/unicode_trim.hpp"

namespace quorvane {
namespace {

constexpr std::string_view origin_needed_text = "Нужен HTTP(S) origin";
constexpr std::string_view broken_url_text = "Поле URL ресурса повреждено";
constexpr std::string_view data_not_object_text = "Данные ресурса повреждены";

bool is_http_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

std::uint16_t effective_port(const Url& url) {
    return url.port.value_or(default_port(url.scheme).value_or(0));
}

bool same_origin(const Url& a, const Url& b) {
    return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

bool fallback_matches(std::string_view address, const Url& page) {
    auto rule = normalize_rule_url(address);
    return rule && same_origin(*rule, page);
}

}  // namespace

std::optional<Url> normalize_rule_url(std::string_view text) {
    std::string_view trimmed = trim_unicode_whitespace(text);
    std::string candidate = text.find("://") != std::string_view::npos ? std::string(trimmed)
                                                                        : "https://" + std::string(trimmed);
    auto url = parse_url(candidate);
    if (!url || !is_http_scheme(url->scheme)) return std::nullopt;
    if (!url->username.empty() || !url->password.empty()) return std::nullopt;
    return std::move(*url);
}

bool uri_rule_matches(const UriRule& rule, std::string_view page) {
    auto page_url = normalize_rule_url(page);
    return page_url && uri_rule_matches(rule, *page_url);
}

bool uri_rule_matches(const UriRule& rule, const Url& page) {
    auto rule_url = normalize_rule_url(rule.url);
    if (!rule_url) return false;
    if (rule.mode == "exact") return rule_url->href() == page.href();
    if (rule.mode == "origin") return same_origin(*rule_url, page);
    if (rule.mode == "subdomains") {
        if (rule_url->scheme != page.scheme || effective_port(*rule_url) != effective_port(page)) return false;
        if (rule_url->host == page.host) return true;
        return page.host && host_is_listed_subdomain(*rule_url, rule.subdomains, *page.host);
    }
    return false;
}

bool host_is_listed_subdomain(const Url& rule, const std::vector<std::string>& subdomains, std::string_view page_host) {
    if (!rule.host) return false;
    const std::string& base = *rule.host;
    if (page_host.size() <= base.size() + 1 || !page_host.ends_with(base) ||
        page_host[page_host.size() - base.size() - 1] != '.') {
        return false;
    }
    for (const auto& entry : subdomains) {
        auto listed = normalize_rule_url("https://" + entry);
        if (listed && listed->host && *listed->host == page_host) return true;
    }
    return false;
}

const AutofillPolicy* find_policy(const std::vector<AutofillPolicy>& policies, std::string_view kind,
                                  std::int64_t record_id) {
    for (const auto& policy : policies) {
        if (policy.kind == kind && policy.record_id == record_id && !policy.rules.empty()) return &policy;
    }
    return nullptr;
}

std::optional<std::string> find_matching_uri_rule(const std::vector<AutofillPolicy>& policies, std::string_view kind,
                                                  std::int64_t record_id, const std::vector<std::string>& fallback,
                                                  std::string_view page) {
    auto page_url = normalize_rule_url(page);
    if (!page_url) return std::nullopt;
    return find_matching_uri_rule(find_policy(policies, kind, record_id), fallback, *page_url);
}

std::optional<std::string> find_matching_uri_rule(const AutofillPolicy* policy,
                                                  const std::vector<std::string>& fallback, const Url& page) {
    if (policy != nullptr) {
        for (const auto& rule : policy->rules) {
            if (uri_rule_matches(rule, page)) return rule.url;
        }
        return std::nullopt;
    }
    for (const auto& address : fallback) {
        if (fallback_matches(address, page)) return address;
    }
    return std::nullopt;
}

std::vector<std::string> resource_fallback_addresses(const Resource& resource) {
    std::vector<std::string> lines;
    if (!resource.data.is_object()) return lines;
    auto url = resource.data.find("url");
    if (url == resource.data.end() || !url->is_string()) return lines;
    std::string_view text = url->get_ref<const std::string&>();
    while (true) {
        std::size_t end = text.find('\n');
        std::string_view line = trim_unicode_whitespace(text.substr(0, end));
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> http_origin_of(std::string_view text) {
    auto url = parse_url(trim_unicode_whitespace(text));
    if (!url || !is_http_scheme(url->scheme) || !url->host) return std::nullopt;
    std::string origin = url->scheme + "://" + *url->host;
    if (url->port) origin += ":" + std::to_string(*url->port);
    return origin;
}

std::expected<bool, std::string> resource_http_origin(Resource& resource, std::string_view origin) {
    auto wanted = http_origin_of(origin);
    if (!wanted) return std::unexpected(std::string(origin_needed_text));
    json::JsonValue& data = resource.data;
    if (data.is_null()) {
        resource.data = json::JsonValue::object({{"url", *wanted}});
        return true;
    }
    if (!data.is_object()) return std::unexpected(std::string(data_not_object_text));
    auto url = data.find("url");
    if (url == data.end()) {
        data["url"] = *wanted;
        return true;
    }
    if (!url->is_string()) return std::unexpected(std::string(broken_url_text));
    for (const auto& line : resource_fallback_addresses(resource)) {
        if (http_origin_of(line) == wanted) return false;
    }
    std::string_view current = trim_unicode_whitespace(url->get_ref<const std::string&>());
    *url = current.empty() ? *wanted : std::string(current) + "\n" + *wanted;
    return true;
}

}  // namespace quorvane
