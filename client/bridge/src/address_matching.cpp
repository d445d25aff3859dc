#include "address_matching.hpp"
#include "bridge_texts.hpp"

#include "common/unicode_trim.hpp"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace quorvane {
namespace {

bool is_http_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

std::uint16_t effective_port(const Url& url) { return url.port.value_or(default_port(url.scheme).value_or(0)); }

// What rules compare of a normalised address.
struct Address {
    std::string scheme;
    std::optional<std::string> host;
    std::uint16_t port = 0;  // the effective port
    std::string href;
};

Address address_of(const Url& url) { return Address{url.scheme, url.host, effective_port(url), url.href()}; }

bool same_origin(const Address& a, const Address& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using AddressMap = std::unordered_map<std::string, std::optional<Address>, TextHash, std::equal_to<>>;

// Normalised addresses by their text, shared by every scan; emptied when it grows past its bound.
struct AddressMemo {
    static constexpr std::size_t bound = 250000;
    std::shared_mutex mutex;
    AddressMap known;
};

AddressMemo& address_memo() {
    static AddressMemo memo;
    return memo;
}

// Calls `visit` with each trimmed, non-empty line of the text until it returns true.
template <class Visit>
bool any_line(std::string_view text, Visit visit) {
    for (;;) {
        std::size_t end = text.find('\n');
        std::string_view line = trim_unicode_whitespace(text.substr(0, end));
        if (!line.empty() && visit(line)) return true;
        if (end == std::string_view::npos) return false;
        text.remove_prefix(end + 1);
    }
}

const std::string* url_text(const Resource& resource) {
    if (!resource.data.is_object()) return nullptr;
    auto url = resource.data.find("url");
    if (url == resource.data.end() || !url->is_string()) return nullptr;
    return &url->get_ref<const std::string&>();
}

}  // namespace

std::optional<Url> normalize_rule_url(std::string_view text) {
    std::string_view trimmed = trim_unicode_whitespace(text);
    std::string candidate =
        text.find("://") != std::string_view::npos ? std::string(trimmed) : "https://" + std::string(trimmed);
    auto url = parse_url(candidate);
    if (!url || !is_http_scheme(url->scheme)) return std::nullopt;
    if (!url->username.empty() || !url->password.empty()) return std::nullopt;
    return std::move(*url);
}

char lower_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether an address text can name `host` (a lower-case ASCII domain) at all. Plain ASCII text without
// percent signs, tabs or carriage returns keeps its host's letters when parsed, only lower-cased, so such
// text names the host only if it holds it; any other text may, and is parsed.
bool may_name_host(std::string_view text, std::string_view host) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || c == '%' || c == '\t' || c == '\r') return true;
    }
    if (text.size() < host.size()) return false;
    for (std::size_t start = 0; start + host.size() <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < host.size() && lower_ascii_letter(text[start + i]) == host[i]) ++i;
        if (i == host.size()) return true;
    }
    return false;
}

struct PageMatcher::State {
    explicit State(const Url& page_url) : page(address_of(page_url)), reading(address_memo().mutex) {
        if (page_url.host_kind == HostKind::Domain && page_url.host) domain = *page_url.host;
    }

    // An address compared by its origin alone: text that cannot name the page's domain is not parsed.
    bool same_origin_as_page(std::string_view text) {
        if (!domain.empty() && !may_name_host(text, domain)) return false;
        const auto& address = normalized(text);
        return address && same_origin(*address, page);
    }

    // The normalised form of an address text: from the shared memo, from this scan, or parsed now.
    const std::optional<Address>& normalized(std::string_view text) {
        auto& known = address_memo().known;
        if (auto found = known.find(text); found != known.end()) return found->second;
        if (auto found = learned.find(text); found != learned.end()) return found->second;
        auto url = normalize_rule_url(text);
        std::optional<Address> address;
        if (url) address = address_of(*url);
        return learned.emplace(std::string(text), std::move(address)).first->second;
    }

    Address page;
    std::string domain;  // the page's host when it is a domain
    std::shared_lock<std::shared_mutex> reading;
    AddressMap learned;
};

PageMatcher::PageMatcher(const Url& page) : state_(std::make_unique<State>(page)) {}

PageMatcher::~PageMatcher() {
    state_->reading.unlock();
    if (state_->learned.empty()) return;
    try {
        // Never waits: while other scans read, what this one learned is dropped and learned again later.
        AddressMemo& memo = address_memo();
        std::unique_lock writing(memo.mutex, std::try_to_lock);
        if (!writing) return;
        if (memo.known.size() + state_->learned.size() > AddressMemo::bound) memo.known.clear();
        memo.known.merge(state_->learned);
    } catch (...) {
        // Running out of memory here only costs the memo.
    }
}

bool PageMatcher::rule_matches(const UriRule& rule) {
    const auto& address = state_->normalized(rule.url);
    if (!address) return false;
    const Address& page = state_->page;
    if (rule.mode == "exact") return address->href == page.href;
    if (rule.mode == "origin") return same_origin(*address, page);
    if (rule.mode == "subdomains") {
        if (address->scheme != page.scheme || address->port != page.port) return false;
        if (address->host == page.host) return true;
        if (!address->host || !page.host) return false;
        Url rule_url;
        rule_url.host = address->host;
        return host_is_listed_subdomain(rule_url, rule.subdomains, *page.host);
    }
    return false;
}

std::optional<std::string> PageMatcher::find(const AutofillPolicy* policy, const Resource& resource) {
    if (policy != nullptr) return find(policy, std::string_view());
    const std::string* text = url_text(resource);
    if (text == nullptr) return std::nullopt;
    std::optional<std::string> matched;
    any_line(*text, [&](std::string_view line) {
        if (state_->same_origin_as_page(line)) matched.emplace(line);
        return matched.has_value();
    });
    return matched;
}

std::optional<std::string> PageMatcher::find(const AutofillPolicy* policy, std::string_view address) {
    if (policy != nullptr) {
        for (const auto& rule : policy->rules) {
            if (rule_matches(rule)) return rule.url;
        }
        return std::nullopt;
    }
    if (!address.empty() && state_->same_origin_as_page(address)) return std::string(address);
    return std::nullopt;
}

bool uri_rule_matches(const UriRule& rule, std::string_view page) {
    auto page_url = normalize_rule_url(page);
    return page_url && uri_rule_matches(rule, *page_url);
}

bool uri_rule_matches(const UriRule& rule, const Url& page) { return PageMatcher(page).rule_matches(rule); }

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
    PageMatcher matcher(page);
    if (policy != nullptr) return matcher.find(policy, std::string_view());
    for (const auto& address : fallback) {
        if (auto matched = matcher.find(nullptr, address)) return matched;
    }
    return std::nullopt;
}

std::vector<std::string> resource_fallback_addresses(const Resource& resource) {
    std::vector<std::string> lines;
    if (const std::string* text = url_text(resource)) {
        any_line(*text, [&](std::string_view line) {
            lines.emplace_back(line);
            return false;
        });
    }
    return lines;
}

std::expected<bool, std::string> resource_http_origin(Resource& resource, std::string_view origin) {
    auto added = add_page_origin(resource.data, origin);
    if (added) return *added;
    // Data that is neither an object nor null has no "url" member to hold the origin: the same refusal as a
    // "url" that is no text.
    if (added.error() == OriginRefusal::not_http) return std::unexpected(std::string(bridge_texts::http_origin_needed));
    return std::unexpected(std::string(bridge_texts::broken_resource_url));
}

}  // namespace quorvane
