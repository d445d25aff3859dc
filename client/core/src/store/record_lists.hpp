#pragma once
// Small operations on the flat record lists of a contour: finding a record by id, removing records with
// their texts wiped first (entries and accounts hold secrets), and the ids of a list's records picked by a
// test, in a hash set, so that a cascade tests each record once.

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "json/record_wipe.hpp"

namespace quorvane {

using RecordIds = std::unordered_set<std::int64_t>;

template <class Record>
Record* find_by_id(std::vector<Record>& records, std::int64_t id) {
    auto it = std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.id == id; });
    return it == records.end() ? nullptr : &*it;
}
template <class Record>
const Record* find_by_id(const std::vector<Record>& records, std::int64_t id) {
    auto it = std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.id == id; });
    return it == records.end() ? nullptr : &*it;
}

// Removes the records the test picks, keeping the order of the rest, in one pass without a second
// buffer; answers how many went.
template <class Record, class Pick>
std::size_t erase_wiped(std::vector<Record>& records, Pick pick) {
    auto kept = records.begin();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (pick(*it)) {
            json::wipe_texts(*it);
            continue;
        }
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    const auto removed = static_cast<std::size_t>(records.end() - kept);
    records.erase(kept, records.end());
    return removed;
}

template <class Record, class Pick>
RecordIds ids_of(const std::vector<Record>& records, Pick pick) {
    RecordIds ids;
    for (const Record& record : records) {
        if (pick(record)) ids.insert(record.id);
    }
    return ids;
}

}  // namespace quorvane
