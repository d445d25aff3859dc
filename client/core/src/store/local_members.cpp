/*
 * Saves and deletes the team members of a local contour. A save checks the name first, then opens
 * one edit that requires the project and either rewrites the stored member or appends a new one.
 * The result is copied out of the edit and returned only when the frame reports success. A refused
 * step ends the edit with a StoreError.
 */
#include "store/local_members.hpp"

#include "common/clock.hpp"
#include "store/field_rules.hpp"
#include "store/local_contour.hpp"
#include "store/record_lists.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

using Edit = std::expected<void, StoreError>;

// Answers the bare error type, which converts to an Edit, so the lambdas can return it directly.
std::unexpected<StoreError> missing(std::string_view noun) {
    return std::unexpected(StoreError::not_found(std::string(noun)));
}

}  // namespace

std::expected<TeamMember, StoreError> save_local_member(VaultStore& store, std::string_view profile_id,
                                                        std::optional<std::int64_t> member_id, std::int64_t project_id,
                                                        const MemberFields& fields) {
    auto name = validate_item_name(fields.name);
    if (!name) return std::unexpected(StoreError::invalid(std::move(name.error())));
    // One stamp per save: a new member gets it as both creation and update time, an update writes
    // it as the update time alone.
    const std::string stamp = now_timestamp(store.services.clock);
    TeamMember saved;
    auto done = with_local_contour(store, profile_id, [&](Contour& contour) -> Edit {
        Snapshot& snapshot = contour.snapshot;
        if (find_by_id(snapshot.projects, project_id) == nullptr) return missing(store_texts::project_noun);
        auto& members = snapshot.team_members;
        if (member_id) {
            // Points into the snapshot's vector, so the assignments below change the stored member
            // itself. Nothing is added to the vector while the pointer is in use.
            TeamMember* member = find_by_id(members, *member_id);
            if (member == nullptr) return missing(store_texts::member_noun);
            member->name = *name;
            member->role = fields.role;
            member->email = fields.email;
            member->telegram = fields.telegram;
            member->updated_at = stamp;
            saved = *member;
            return {};
        }
        // Exact comparison within one project: "Support" in project 2 blocks another "Support"
        // there, but not in project 5.
        bool taken = std::any_of(members.begin(), members.end(), [&](const TeamMember& member) {
            return member.project_id == project_id && member.name == *name;
        });
        if (taken) return std::unexpected(StoreError::invalid(std::string(store_texts::member_name_taken)));
        auto id = next_record_id(members);
        if (!id) return std::unexpected(std::move(id.error()));
        // The values follow the declaration order of TeamMember. Several neighbours are strings,
        // so a swapped pair would still compile and store the wrong texts.
        members.push_back(TeamMember{*id, project_id, *name, fields.role, fields.email, fields.telegram, stamp, stamp});
        saved = members.back();
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return saved;
}

std::expected<void, StoreError> delete_local_member(VaultStore& store, std::string_view profile_id,
                                                    std::int64_t member_id) {
    return with_local_contour(store, profile_id, [&](Contour& contour) -> Edit {
        // The count of removed members tells whether the id existed; zero refuses the edit.
        if (erase_wiped(contour.snapshot.team_members, [&](const TeamMember& m) { return m.id == member_id; }) == 0) {
            return missing(store_texts::member_noun);
        }
        return {};
    });
}

}  // namespace quorvane
