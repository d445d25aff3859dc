#pragma once
// Whether a cached record belongs to a web page: address normalisation, the three rule modes
// ("exact", "origin", "subdomains"), a record's own rules or else its fallback addresses; and the two small
// address operations of the routes: `http_origin_of` (from the store layer) and `resource_http_origin`.
//
//   http_origin_of(" HTTPS://A.Example:443/x ")                     // "https://a.example"
//   uri_rule_matches({"https://a.example/login", "origin", {}}, "https://a.example/login?next=1")  // true

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.hpp"
#include "records/autofill.hpp"
#include "records/resources.hpp"
#include "store/resource_origin.hpp"

namespace quorvane {

// An address as rules compare it: "https://" put in front when it names no scheme, http or https only,
// no user name or password.
std::optional<Url> normalize_rule_url(std::string_view text);

bool uri_rule_matches(const UriRule& rule, std::string_view page);
// The same against a page already normalised.
bool uri_rule_matches(const UriRule& rule, const Url& page);

// The page host is a proper subdomain of the rule's host and one of the listed host names.
bool host_is_listed_subdomain(const Url& rule, const std::vector<std::string>& subdomains, std::string_view page_host);

// The first policy of that kind and record with a non-empty rule list, or none.
const AutofillPolicy* find_policy(const std::vector<AutofillPolicy>& policies, std::string_view kind,
                                  std::int64_t record_id);

// The matched address: the text of the first matching rule of the record's policy, or (without a
// policy) the first fallback address whose origin is the page's; none when nothing matches.
std::optional<std::string> find_matching_uri_rule(const std::vector<AutofillPolicy>& policies, std::string_view kind,
                                                  std::int64_t record_id, const std::vector<std::string>& fallback,
                                                  std::string_view page);
// The same with the policy already found and the page already normalised.
std::optional<std::string> find_matching_uri_rule(const AutofillPolicy* policy,
                                                  const std::vector<std::string>& fallback, const Url& page);

// Matches the addresses of many records against one page. The normalised form of each address text is
// kept for the life of the process (it depends on the text alone), so repeated scans parse each text once.
class PageMatcher {
public:
    explicit PageMatcher(const Url& page);
    ~PageMatcher();
    PageMatcher(const PageMatcher&) = delete;
    PageMatcher& operator=(const PageMatcher&) = delete;

    bool rule_matches(const UriRule& rule);
    // As find_matching_uri_rule, with the fallback addresses of a resource or one site address.
    std::optional<std::string> find(const AutofillPolicy* policy, const Resource& resource);
    std::optional<std::string> find(const AutofillPolicy* policy, std::string_view address);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The lines of a resource's "url" data (a string only), each trimmed, empty ones dropped.
std::vector<std::string> resource_fallback_addresses(const Resource& resource);

// Adds a page origin to the resource's "url" data (add_page_origin): false when one of its lines has that origin
// already, true when it was added; the error texts "Нужен HTTP(S) origin" and "Поле URL ресурса повреждено". On an
// error the resource is unchanged.
std::expected<bool, std::string> resource_http_origin(Resource& resource, std::string_view origin);

}  // namespace quorvane
