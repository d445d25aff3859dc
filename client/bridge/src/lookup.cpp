#include "lookup.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "address_matching.hpp"
#include "bridge_texts.hpp"
#include "common/unicode_trim.hpp"

namespace quorvane {
namespace {

constexpr std::string_view sites_environment_name = "Сайты";
constexpr std::string_view sites_project_name = "Личное";

bool usable(std::string_view username, std::string_view password) {
    return !trim_unicode_whitespace(username).empty() || !password.empty();
}

std::string entry_title(const Entry& entry) {
    return trim_unicode_whitespace(entry.name).empty() ? entry.username : entry.name;
}

// The first of each id wins, as every lookup by id in the cache takes the first.
template <class T>
std::unordered_map<std::int64_t, const T*> first_by_id(const std::vector<T>& records) {
    std::unordered_map<std::int64_t, const T*> index;
    index.reserve(records.size());
    for (const auto& record : records) index.emplace(record.id, &record);
    return index;
}

enum class PolicyOf { resource, site };

// What one contour's scan looks up by id, all built at once so that concurrent readers only read.
class ContourIndex {
public:
    ContourIndex(const Snapshot& snapshot, const std::vector<PersonalAccount>& accounts, std::string_view profile_id)
        : snapshot_(&snapshot),
          environments_(first_by_id(snapshot.environments)),
          projects_(first_by_id(snapshot.projects)) {
        for (const auto& policy : snapshot.autofill_policies) {
            if (policy.rules.empty()) continue;
            if (policy.kind == "resource") resource_policies_.emplace(policy.record_id, &policy);
            if (policy.kind == "site") site_policies_.emplace(policy.record_id, &policy);
        }
        for (const auto& entry : snapshot.entries) entries_[entry.resource_id].push_back(&entry);
        for (const auto& account : accounts) {
            if (account.profile_id == profile_id) accounts_[account.resource_id].push_back(&account);
        }
    }

    const Snapshot& snapshot() const { return *snapshot_; }

    // The first policy of the record with a non-empty rule list.
    const AutofillPolicy* policy(PolicyOf kind, std::int64_t record_id) const {
        const auto& index = kind == PolicyOf::site ? site_policies_ : resource_policies_;
        auto found = index.find(record_id);
        return found == index.end() ? nullptr : found->second;
    }

    // The entries of one resource, in stored order.
    const std::vector<const Entry*>& entries_of(std::int64_t resource_id) const {
        return listed(entries_, resource_id);
    }

    // The personal accounts of this contour's profile on one resource, in stored order.
    const std::vector<const PersonalAccount*>& accounts_of(std::int64_t resource_id) const {
        return listed(accounts_, resource_id);
    }

    const Environment* environment(std::int64_t id) const { return first(environments_, id); }
    const Project* project(std::int64_t id) const { return first(projects_, id); }

private:
    template <class T>
    static const std::vector<const T*>& listed(const std::unordered_map<std::int64_t, std::vector<const T*>>& index,
                                               std::int64_t id) {
        static const std::vector<const T*> none;
        auto found = index.find(id);
        return found == index.end() ? none : found->second;
    }

    template <class T>
    static const T* first(const std::unordered_map<std::int64_t, const T*>& index, std::int64_t id) {
        auto found = index.find(id);
        return found == index.end() ? nullptr : found->second;
    }

    const Snapshot* snapshot_;
    std::unordered_map<std::int64_t, const AutofillPolicy*> resource_policies_;
    std::unordered_map<std::int64_t, const AutofillPolicy*> site_policies_;
    std::unordered_map<std::int64_t, std::vector<const Entry*>> entries_;
    std::unordered_map<std::int64_t, std::vector<const PersonalAccount*>> accounts_;
    std::unordered_map<std::int64_t, const Environment*> environments_;
    std::unordered_map<std::int64_t, const Project*> projects_;
};

// One key per listed entry or personal account and request: the first row with a key stays.
class SeenRecords {
public:
    bool first_time(std::string_view profile_id, RecordKind kind, std::int64_t id) {
        std::string key(profile_id);
        key += ':';
        key += record_kind_name(kind);
        key += ':';
        key += std::to_string(id);
        return keys_.insert(std::move(key)).second;
    }

private:
    std::unordered_set<std::string> keys_;
};

// The resource itself, then the authorization sources its entries name, each once.
std::vector<std::int64_t> resources_to_list(const ContourIndex& index, std::int64_t matched) {
    std::vector<std::int64_t> listed{matched};
    for (const Entry* entry : index.entries_of(matched)) {
        const auto& source = entry->auth_source_resource_id;
        if (source && std::find(listed.begin(), listed.end(), *source) == listed.end()) listed.push_back(*source);
    }
    return listed;
}

void append_resource_rows(const Profile& profile, const ContourIndex& index, std::int64_t matched,
                          const std::string& address, SeenRecords& seen, std::vector<LookupMatch>& rows) {
    auto add = [&](std::int64_t resource, RecordKind kind, std::int64_t id, std::string title,
                   const std::string& username) {
        if (!seen.first_time(profile.id, kind, id)) return;
        rows.push_back(LookupMatch{true, matched, id, kind, profile.id, profile.name, resource, std::move(title),
                                   username, address});
    };
    for (std::int64_t resource : resources_to_list(index, matched)) {
        for (const PersonalAccount* account : index.accounts_of(resource)) {
            if (usable(account->username, account->password)) {
                add(resource, RecordKind::personal, account->id, account->name, account->username);
            }
        }
        for (const Entry* entry : index.entries_of(resource)) {
            if (entry->auth_source_resource_id || !usable(entry->username, entry->password)) continue;
            add(resource, RecordKind::entry, entry->id, entry_title(*entry), entry->username);
        }
    }
}

// The profiles that have a contour, in stored order, with the index of each contour.
struct ProfileContour {
    const Profile* profile;
    ContourIndex index;
};

std::vector<ProfileContour> profiles_with_contours(const VaultData& vault) {
    std::vector<ProfileContour> out;
    for (const auto& profile : vault.profiles) {
        auto contour = vault.contours.find(profile.id);
        if (contour != vault.contours.end()) {
            out.push_back({&profile, ContourIndex(contour->second->snapshot, vault.personal_accounts, profile.id)});
        }
    }
    return out;
}

// The Unicode lower-case form; ASCII text takes the short way.
std::string lower_case(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    static const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                                    &ucasemap_close);
    }();
    if (!map) return std::string(text);
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                              static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(text);
}

std::string joined_rule_addresses(const AutofillPolicy& policy) {
    std::string out;
    for (const auto& rule : policy.rules) {
        if (!out.empty()) out += '\n';
        out += rule.url;
    }
    return out;
}

// "uri_policy_set" and the rule addresses, when the record has rules of its own.
void mark_by_rules(RecordTarget& row, const ContourIndex& index) {
    PolicyOf policy_kind = row.kind == RecordKind::site ? PolicyOf::site : PolicyOf::resource;
    const AutofillPolicy* policy = index.policy(policy_kind, row.resource_id.value_or(row.record_id));
    if (policy == nullptr) return;
    row.uri_policy_set = true;
    row.url = joined_rule_addresses(*policy);
}

// Which records of a contour a scan examines: the positions in stored order, or every one (none given).
using Positions = std::optional<std::vector<std::size_t>>;

Positions every_position(std::size_t, const Url&) { return std::nullopt; }

template <class Visit>
void for_each_position(const Positions& positions, std::size_t count, Visit visit) {
    if (!positions) {
        for (std::size_t i = 0; i < count; ++i) visit(i);
        return;
    }
    for (std::size_t i : *positions) visit(i);
}

// The page lookup's rows in the order found: resources of every contour first, then sites. The two
// choosers name, for contour k and the page address, the resources and sites that may match; every
// other one must be one that cannot.
template <class ResourcesOf, class SitesOf>
std::vector<LookupMatch> page_matches_among(const std::vector<ProfileContour>& contours, std::string_view page,
                                            ResourcesOf resources_of, SitesOf sites_of) {
    std::vector<LookupMatch> rows;
    if (!http_origin_of(page)) return rows;
    SeenRecords seen;
    if (auto page_url = normalize_rule_url(page)) {
        PageMatcher matcher(*page_url);
        for (std::size_t k = 0; k < contours.size(); ++k) {
            const auto& [profile, index] = contours[k];
            const auto& resources = index.snapshot().resources;
            for_each_position(resources_of(k, *page_url), resources.size(), [&](std::size_t i) {
                const Resource& resource = resources[i];
                auto address = matcher.find(index.policy(PolicyOf::resource, resource.id), resource);
                if (address) append_resource_rows(*profile, index, resource.id, *address, seen, rows);
            });
        }
    }
    auto parsed = parse_url(page);
    auto site_page = parsed ? normalize_rule_url(parsed->href()) : std::nullopt;
    if (!site_page) return rows;
    PageMatcher matcher(*site_page);
    for (std::size_t k = 0; k < contours.size(); ++k) {
        const auto& [profile, index] = contours[k];
        const auto& sites = index.snapshot().sites;
        for_each_position(sites_of(k, *site_page), sites.size(), [&](std::size_t i) {
            const Site& site = sites[i].site;
            if (!matcher.find(index.policy(PolicyOf::site, site.id), site.url)) return;
            rows.push_back(LookupMatch{true, std::nullopt, site.id, RecordKind::site, profile->id, profile->name,
                                       std::nullopt, site.url, site.username, site.url});
        });
    }
    return rows;
}

std::vector<RecordTarget> origin_credentials_among(const std::vector<ProfileContour>& contours);

}  // namespace

std::vector<LookupMatch> collect_page_matches(const VaultData& vault, std::string_view page) {
    return page_matches_among(profiles_with_contours(vault), page, every_position, every_position);
}

void sort_matches_by_title(std::vector<LookupMatch>& matches) {
    std::vector<std::string> keys;
    keys.reserve(matches.size());
    for (const auto& match : matches) keys.push_back(lower_case(match.title));
    std::vector<std::size_t> order(matches.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<LookupMatch> sorted;
    sorted.reserve(matches.size());
    for (std::size_t i : order) sorted.push_back(std::move(matches[i]));
    matches = std::move(sorted);
}

std::vector<LookupMatch> match_records_for_origin(const VaultData& vault, std::string_view page) {
    auto matches = collect_page_matches(vault, page);
    sort_matches_by_title(matches);
    return matches;
}

std::vector<RecordTarget> collect_origin_credentials(const VaultData& vault) {
    return origin_credentials_among(profiles_with_contours(vault));
}

namespace {

std::vector<RecordTarget> origin_credentials_among(const std::vector<ProfileContour>& contours) {
    std::vector<RecordTarget> rows;
    for (const auto& [profile, index] : contours) {
        for (const auto& cached : index.snapshot().sites) {
            const Site& site = cached.site;
            RecordTarget row{std::nullopt,
                             std::string(sites_environment_name),
                             RecordKind::site,
                             profile->id,
                             profile->kind,
                             profile->name,
                             std::nullopt,
                             std::string(sites_project_name),
                             site.id,
                             std::nullopt,
                             site.url,
                             site.url,
                             false,
                             site.url,
                             site.username};
            mark_by_rules(row, index);
            rows.push_back(std::move(row));
        }
    }
    SeenRecords seen;
    for (const auto& [profile, index] : contours) {
        for (const auto& resource : index.snapshot().resources) {
            const Environment* environment = index.environment(resource.environment_id);
            const Project* project = environment ? index.project(environment->project_id) : nullptr;
            if (project == nullptr) continue;
            auto fallback = resource_fallback_addresses(resource);
            std::string url = fallback.empty() ? std::string() : fallback.front();
            auto add = [&](RecordKind kind, std::int64_t id, std::string title, const std::string& username) {
                if (!seen.first_time(profile->id, kind, id)) return;
                RecordTarget row{environment->id, environment->name, kind,          profile->id, profile->kind,
                                 profile->name,   project->id,       project->name, id,          resource.id,
                                 resource.name,   std::move(title),  false,         url,         username};
                mark_by_rules(row, index);
                rows.push_back(std::move(row));
            };
            for (const PersonalAccount* account : index.accounts_of(resource.id)) {
                if (usable(account->username, account->password)) {
                    add(RecordKind::personal, account->id, account->name, account->username);
                }
            }
            for (const Entry* entry : index.entries_of(resource.id)) {
                if (entry->auth_source_resource_id || !usable(entry->username, entry->password)) continue;
                add(RecordKind::entry, entry->id, entry_title(*entry), entry->username);
            }
        }
    }
    return rows;
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using HostPositions = std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>>;

// The records of one contour that name a host, by that host; those whose address has no host at all
// are examined for every page.
struct HostIndex {
    HostPositions by_host;
    std::vector<std::size_t> hostless;

    void add(std::size_t position, std::string_view address) {
        auto url = normalize_rule_url(address);
        if (!url) return;  // an address that does not normalise matches no page
        if (!url->host) {
            hostless.push_back(position);
            return;
        }
        auto& positions = by_host[*url->host];
        if (positions.empty() || positions.back() != position) positions.push_back(position);
    }

    // The records that may match a page on this host: those naming the host or any domain it lies in
    // (a "subdomains" rule names the parent), in stored order.
    std::vector<std::size_t> candidates(const Url& page) const {
        if (!page.host) return {};
        std::vector<std::size_t> out = hostless;
        std::string_view host = *page.host;
        for (;;) {
            if (auto found = by_host.find(host); found != by_host.end()) {
                out.insert(out.end(), found->second.begin(), found->second.end());
            }
            std::size_t dot = host.find('.');
            if (dot == std::string_view::npos) break;
            host.remove_prefix(dot + 1);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
};

// Each record is indexed under the hosts of its rules when it has any, else of its own addresses.
template <class Record, class Id, class OwnAddresses>
HostIndex host_index(const ContourIndex& index, PolicyOf kind, const std::vector<Record>& records, Id id_of,
                     OwnAddresses own_addresses) {
    HostIndex hosts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (const AutofillPolicy* policy = index.policy(kind, id_of(records[i]))) {
            for (const auto& rule : policy->rules) hosts.add(i, rule.url);
            continue;
        }
        for (const auto& address : own_addresses(records[i])) hosts.add(i, address);
    }
    return hosts;
}

HostIndex resource_hosts(const ContourIndex& index) {
    return host_index(
        index, PolicyOf::resource, index.snapshot().resources, [](const Resource& resource) { return resource.id; },
        resource_fallback_addresses);
}

HostIndex site_hosts(const ContourIndex& index) {
    return host_index(
        index, PolicyOf::site, index.snapshot().sites, [](const CachedSite& cached) { return cached.site.id; },
        [](const CachedSite& cached) {
            const std::string& url = cached.site.url;
            return url.empty() ? std::vector<std::string>{} : std::vector<std::string>{url};
        });
}

// A password is kept only as whether it is empty: all the lookup and the listing ask of it.
std::string presence_of(const std::string& secret) { return secret.empty() ? std::string() : std::string("*"); }

// A resource's data only as far as its "url" member.
json::JsonValue url_part(const json::JsonValue& data) {
    if (!data.is_object()) return nullptr;
    json::JsonValue part = json::JsonValue::object();
    if (auto url = data.find("url"); url != data.end()) part["url"] = *url;
    return part;
}

Snapshot lookup_part(const Snapshot& snapshot) {
    Snapshot part;
    part.autofill_policies = snapshot.autofill_policies;
    part.environments = snapshot.environments;
    part.projects = snapshot.projects;
    part.sites.reserve(snapshot.sites.size());
    for (const auto& cached : snapshot.sites)
        part.sites.push_back(CachedSite{cached.site, presence_of(cached.password)});
    part.resources.reserve(snapshot.resources.size());
    for (const auto& resource : snapshot.resources) {
        Resource copy;
        copy.id = resource.id;
        copy.environment_id = resource.environment_id;
        copy.name = resource.name;
        copy.data = url_part(resource.data);
        part.resources.push_back(std::move(copy));
    }
    part.entries.reserve(snapshot.entries.size());
    for (const auto& entry : snapshot.entries) {
        Entry copy;
        copy.id = entry.id;
        copy.resource_id = entry.resource_id;
        copy.name = entry.name;
        copy.username = entry.username;
        copy.password = presence_of(entry.password);
        copy.auth_source_resource_id = entry.auth_source_resource_id;
        part.entries.push_back(std::move(copy));
    }
    return part;
}

// What the lookup and the listing read of the store: no secret, no token, resource data only as its
// addresses.
VaultData lookup_copy(const VaultData& data) {
    VaultData out;
    out.profiles.reserve(data.profiles.size());
    for (const auto& profile : data.profiles) {
        out.profiles.push_back(
            Profile{profile.id, profile.name, {}, {}, std::nullopt, std::nullopt, std::nullopt, profile.kind});
    }
    for (const auto& [id, contour] : data.contours) out.contours[id].edit().snapshot = lookup_part(contour->snapshot);
    std::vector<PersonalAccount>& accounts = out.personal_accounts.edit();
    accounts.reserve(data.personal_accounts->size());
    for (const auto& account : *data.personal_accounts) {
        PersonalAccount copy;
        copy.id = account.id;
        copy.profile_id = account.profile_id;
        copy.resource_id = account.resource_id;
        copy.name = account.name;
        copy.username = account.username;
        copy.password = presence_of(account.password);
        accounts.push_back(std::move(copy));
    }
    return out;
}

// The lookup copy of one state, then only read. Its host indexes are built with it, from the copy alone
// (so outside the store lock); the listing's text is built on first use.
class LookupView {
public:
    explicit LookupView(VaultData copied) : data_(std::move(copied)) {
        indexed_.contours = profiles_with_contours(data_);
        for (const auto& contour : indexed_.contours) {
            indexed_.resources.push_back(resource_hosts(contour.index));
            indexed_.sites.push_back(site_hosts(contour.index));
        }
    }
    LookupView(const LookupView&) = delete;
    LookupView& operator=(const LookupView&) = delete;

    std::vector<LookupMatch> page_matches(std::string_view page) const {
        return page_matches_among(
            indexed_.contours, page,
            [&](std::size_t k, const Url& url) -> Positions { return indexed_.resources[k].candidates(url); },
            [&](std::size_t k, const Url& url) -> Positions { return indexed_.sites[k].candidates(url); });
    }

    const std::string& listing_text() const {
        std::call_once(listing_once_,
                       [&] { listing_ = json::write_text(origin_credentials_among(indexed_.contours)); });
        return listing_;
    }

private:
    struct Indexed {
        std::vector<ProfileContour> contours;
        std::vector<HostIndex> resources;  // per contour
        std::vector<HostIndex> sites;
    };

    VaultData data_;
    Indexed indexed_;  // points into data_, which never moves
    mutable std::once_flag listing_once_;
    mutable std::string listing_;
};

}  // namespace

// The view of one committed version of the store, known by that version's identity (never by an address
// a later version could take), and the follower through which the store's commits replace it.
struct LookupViews {
    struct Keyed {
        std::weak_ptr<const StoreVersion> version;
        std::shared_ptr<const LookupView> view;
    };

    // The view made of `version`, when one is kept.
    std::shared_ptr<const LookupView> current(const std::shared_ptr<const StoreVersion>& version) const {
        std::lock_guard held(slot_mutex);
        bool same = !slot.version.owner_before(version) && !version.owner_before(slot.version);
        return slot.view && same ? slot.view : nullptr;
    }
    // Keeps the view while its version is the committed one and unlocked; a lock commits its version before
    // it drops the views, so a view offered meanwhile is never kept. The one let go is freed after the slot
    // is released (a whole vault's view takes milliseconds to free), unless a reader still holds it.
    void offer(const SharedStore& store, const std::shared_ptr<const StoreVersion>& version,
               std::shared_ptr<const LookupView> view) {
        Keyed let_go{{}, std::move(view)};
        std::lock_guard held(slot_mutex);
        if (store.committed() != version || is_vault_locked(version->store)) return;
        std::swap(slot, let_go);
        slot.version = version;
    }
    void drop() {
        Keyed let_go;
        std::lock_guard held(slot_mutex);
        std::swap(slot, let_go);
    }

    mutable std::mutex slot_mutex;
    Keyed slot;
    std::mutex building;  // one reader makes a view at a time
    std::shared_ptr<const StateFollower> follower;
    std::once_flag following;
};

std::shared_ptr<LookupViews> new_lookup_views() { return std::make_shared<LookupViews>(); }

namespace {

// The store's commits make views from then on. The follower refers to the views weakly: views kept by a gone
// bridge are never made.
void follow_store(const BridgeState& state) {
    std::call_once(state.lookup_views->following, [&] {
        std::weak_ptr<LookupViews> weak = state.lookup_views;
        std::weak_ptr<SharedStore> store = state.store;
        auto follower = std::make_shared<StateFollower>();
        follower->prepare = [weak, store](const std::shared_ptr<const StoreVersion>& version) -> std::function<void()> {
            if (weak.expired() || is_vault_locked(version->store)) return [] {};
            auto view = std::make_shared<const LookupView>(lookup_copy(version->store.data));
            return [weak, store, version, view] {
                auto views = weak.lock();
                auto shared = store.lock();
                if (views && shared) views->offer(*shared, version, view);
            };
        };
        follower->drop = [weak] {
            if (auto views = weak.lock()) views->drop();
        };
        state.lookup_views->follower = follower;
        state.store->followers().add(follower);
    });
}

// The view of a version: the one kept, or one made now from the version alone (no lock: a version never
// changes) and offered to later readers. One reader makes a view at a time; the others find it made.
std::shared_ptr<const LookupView> view_of(const BridgeState& state,
                                          const std::shared_ptr<const StoreVersion>& version) {
    LookupViews& views = *state.lookup_views;
    follow_store(state);
    if (auto view = views.current(version)) return view;
    std::lock_guard building(views.building);
    if (auto view = views.current(version)) return view;
    auto view = std::make_shared<const LookupView>(lookup_copy(version->store.data));
    views.offer(*state.store, version, view);
    return view;
}

// The committed version, unlocked; or why it cannot be read.
std::expected<std::shared_ptr<const StoreVersion>, BridgeError> unlocked_version(const BridgeState& state) {
    if (state.store->is_poisoned()) return std::unexpected(BridgeError{BridgeError::Kind::StoreBusy});
    auto version = state.store->committed();
    if (is_vault_locked(version->store)) return std::unexpected(BridgeError{BridgeError::Kind::VaultLocked});
    return version;
}

std::expected<std::shared_ptr<const LookupView>, BridgeError> current_lookup_view(const BridgeState& state) {
    auto version = unlocked_version(state);
    if (!version) return std::unexpected(version.error());
    return view_of(state, *version);
}

}  // namespace

std::vector<std::vector<LookupMatch>> indexed_page_matches(const VaultData& vault,
                                                           const std::vector<std::string>& pages) {
    LookupView view(lookup_copy(vault));
    std::vector<std::vector<LookupMatch>> out;
    out.reserve(pages.size());
    for (const auto& page : pages) out.push_back(view.page_matches(page));
    return out;
}

std::vector<LookupMatch> held_page_matches(const BridgeState& state, const StoreReadGuard& held,
                                           std::string_view page) {
    std::vector<LookupMatch> matches = view_of(state, held.version())->page_matches(page);
    sort_matches_by_title(matches);
    return matches;
}

namespace {

// A blank origin is refused before the store is read.
std::optional<HttpAnswer> refused_lookup(const LookupRequest& request) {
    if (!trim_unicode_whitespace(request.origin).empty()) return std::nullopt;
    return bridge_error_response(BridgeError::bad_request(std::string(bridge_texts::origin_required)));
}

HttpAnswer lookup_answer(const LookupView& view, std::string_view origin) {
    std::vector<LookupMatch> matches = view.page_matches(origin);
    sort_matches_by_title(matches);
    return json_answer(200, json::write_text(matches));
}

}  // namespace

HttpAnswer bridge_lookup_handler(const BridgeState& state, const LookupRequest& request) {
    if (auto refused = refused_lookup(request)) return std::move(*refused);
    auto view = current_lookup_view(state);
    if (!view) return bridge_error_response(view.error());
    return lookup_answer(**view, request.origin);
}

std::optional<HttpAnswer> bridge_lookup_from_current_view(const BridgeState& state, const LookupRequest& request) {
    if (auto refused = refused_lookup(request)) return refused;
    auto version = unlocked_version(state);
    if (!version) return bridge_error_response(version.error());
    auto view = state.lookup_views->current(*version);
    if (!view) return std::nullopt;
    HttpAnswer answer = lookup_answer(*view, request.origin);
    // A view replaced meanwhile may be held by this answer alone, and freeing one takes milliseconds: it is
    // let go on a worker, not on the loop.
    if (state.lookup_views->current(state.store->committed()) != view) answer.made_from = std::move(view);
    return answer;
}

HttpAnswer bridge_records_handler(const BridgeState& state) {
    auto view = current_lookup_view(state);
    if (!view) return bridge_error_response(view.error());
    // The answer shares the view's text (tens of megabytes for a large vault) rather than copying it.
    HttpAnswer answer = json_answer(200, {});
    answer.shared_body = std::shared_ptr<const std::string>(*view, &(*view)->listing_text());
    return answer;
}

}  // namespace quorvane
