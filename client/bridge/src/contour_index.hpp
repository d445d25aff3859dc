#pragma once
// The index of one contour that the page lookup, the record listing and the lookup's views scan, the
// profiles that have one, and what both scans list of a contour: its usable records, each once.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records/autofill.hpp"
#include "records/entries.hpp"
#include "records/snapshot.hpp"
#include "records/tree.hpp"
#include "records/users_projects.hpp"
#include "request_records.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane {

enum class PolicyOf { resource, site };

// What one contour's scan looks up by id, all built at once so that concurrent readers only read.
class ContourIndex {
public:
    ContourIndex(const Snapshot& snapshot, const std::vector<PersonalAccount>& accounts, std::string_view profile_id);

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

// The profiles that have a contour, in stored order, with the index of each contour.
struct ProfileContour {
    const Profile* profile;
    ContourIndex index;
};

std::vector<ProfileContour> profiles_with_contours(const VaultData& vault);

// A record is listed when it has a user name or a password.
bool usable(std::string_view username, std::string_view password);

// An entry's name, or its user name when the name is blank.
std::string entry_title(const Entry& entry);

// One key per listed entry or personal account and request: the first row with a key stays.
class SeenRecords {
public:
    bool first_time(std::string_view profile_id, RecordKind kind, std::int64_t id);

private:
    std::unordered_set<std::string> keys_;
};

}  // namespace quorvane
