/*
 * Edits the tree of a contour: projects, their folders and environments, and the resource folders
 * inside an environment. Saves check the name, then run through edit_record, which wraps one
 * contour edit and hands back the stored record; new records go through append_new. Deletions
 * follow two patterns: folders must be empty, while environments and projects take their contents
 * along through remove_environments and the shared resource removal. At the end, two dispatchers
 * turn a kind given as text into one of these operations.
 */
#include "store/local_tree.hpp"

#include "common/clock.hpp"
#include "common/text_pattern.hpp"
#include "store/field_rules.hpp"
#include "store/local_contour.hpp"
#include "store/local_resources.hpp"
#include "store/record_lists.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

using Edit = std::expected<void, StoreError>;

// Counted on the stored text as it is, not on a decoded image.
constexpr std::size_t icon_limit = 100'000;

std::unexpected<StoreError> missing(std::string_view noun) {
    return std::unexpected(StoreError::not_found(std::string(noun)));
}
std::unexpected<StoreError> refused(std::string_view message) {
    return std::unexpected(StoreError::invalid(std::string(message)));
}

// Passes the name rule's message on as an invalid-input error and otherwise gives the trimmed
// name, which callers should store and compare in place of the raw one.
std::expected<std::string, StoreError> checked_name(std::string_view name) {
    auto trimmed = validate_item_name(name);
    if (!trimmed) return refused(trimmed.error());
    return std::move(*trimmed);
}

// Runs one edit that produces a record; the record is the operation's answer.
template <class Record, class Body>
std::expected<Record, StoreError> edit_record(VaultStore& store, std::string_view profile_id, Body body) {
    // Needs a default-constructible Record. The body's result is carried out of the lambda through
    // this variable, because the edit itself answers just success or an error; after a failed edit
    // the value is not returned.
    Record saved;
    auto done = with_local_contour(store, profile_id, [&](Contour& contour) -> Edit {
        auto record = body(contour.snapshot);
        if (!record) return std::unexpected(std::move(record.error()));
        saved = std::move(*record);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return saved;
}

// Appends a new record with the next id of its list and both stamps.
template <class Record>
std::expected<Record, StoreError> append_new(std::vector<Record>& records, Record record, const std::string& stamp) {
    // Comes first so that a failure appends nothing. The id, created_at and updated_at in the
    // record passed in are overwritten, so callers leave them unset.
    auto id = next_record_id(records);
    if (!id) return std::unexpected(std::move(id.error()));
    record.id = *id;
    record.created_at = stamp;
    record.updated_at = stamp;
    records.push_back(record);
    return record;
}

// True when `folder_id` is `ancestor_id` or lies below it among the project folders. Every step goes up one
// parent; a parent chain that returns to a folder already seen (data that reached the contour another way)
// ends the walk.
bool lies_within(const Snapshot& snapshot, std::int64_t folder_id, std::int64_t ancestor_id) {
    // Say folder 3 lies in 2 and 2 in 1. Asked whether 3 lies within 1, the walk visits 3, 2, 1
    // and answers true; asked whether 1 lies within 3, it visits 1, finds no parent and answers
    // false. If 4 and 5 name each other as parent, the second visit to 4 fails to insert and the
    // loop ends.
    RecordIds seen;
    std::optional<std::int64_t> current = folder_id;
    while (current && seen.insert(*current).second) {
        if (*current == ancestor_id) return true;
        const ProjectFolder* folder = find_by_id(snapshot.project_folders, *current);
        // A parent id without a record ends the chain, so the ancestor was not found on it.
        if (folder == nullptr) return false;
        current = folder->parent_folder_id;
    }
    return false;
}

// Guards the two rules of the project folder tree: parent and child share a project, and no folder
// ends up below itself. It judges a planned parent, so it must run before the parent is written.
Edit check_project_folder_parent(const Snapshot& snapshot, std::int64_t project_id, OptionalRecordId folder_id,
                                 std::int64_t parent_id) {
    const ProjectFolder* parent = find_by_id(snapshot.project_folders, parent_id);
    if (parent == nullptr) return missing(store_texts::folder_noun);
    if (parent->project_id != project_id) return refused(store_texts::bad_parent);
    // With folder 3 in 2 and 2 in 1, giving folder 1 the parent 3 would close a loop; the walk
    // from 3 reaches 1 and the change is refused. A folder named as its own parent is caught at
    // the first step. A new folder has no id yet and nothing below it, so the test is skipped.
    if (folder_id && lies_within(snapshot, parent_id, *folder_id)) return refused(store_texts::bad_parent);
    return {};
}

// Too long an icon is not an error: 100,000 bytes are kept, 100,001 become an empty text.
std::string icon_to_store(const std::string& icon) { return icon.size() <= icon_limit ? icon : std::string(); }

// The environments, then the resources of those environments, that a cascade removes.
void remove_environments(Snapshot& snapshot, std::vector<PersonalAccount>& accounts, std::string_view profile_id,
                         const RecordIds& environment_ids) {
    auto in_removed = [&](std::int64_t id) { return environment_ids.contains(id); };
    // Resources are found through their environment id and go first, together with what hangs on
    // them. Then the resource folders and the environments themselves follow. Project folders are
    // untouched, as they belong to the project and not to an environment.
    RecordIds resource_ids =
        ids_of(snapshot.resources, [&](const Resource& r) { return in_removed(r.environment_id); });
    remove_resources(snapshot, accounts, profile_id, resource_ids);
    erase_wiped(snapshot.folders, [&](const Folder& folder) { return in_removed(folder.environment_id); });
    erase_wiped(snapshot.environments, [&](const Environment& environment) { return in_removed(environment.id); });
}

// Removes a folder that is empty: no folder below it in `folders`, and no record of `items` filed in it
// through `filed_in` (resources for a resource folder, environments for a project folder).
template <class FolderRecord, class Item>
Edit delete_empty_folder(VaultStore& store, std::string_view profile_id, std::int64_t id,
                         std::vector<FolderRecord> Snapshot::*folders, std::vector<Item> Snapshot::*items,
                         OptionalRecordId Item::*filed_in) {
    // The member pointers choose the lists and the field to compare, so one body serves both
    // folder kinds. The item list is only read; the folder list loses at most the folder asked
    // for.
    return with_local_contour(store, profile_id, [&](Contour& contour) -> Edit {
        std::vector<FolderRecord>& folder_list = contour.snapshot.*folders;
        const std::vector<Item>& item_list = contour.snapshot.*items;
        if (find_by_id(folder_list, id) == nullptr) return missing(store_texts::folder_noun);
        // Both fields are optional ids, and an empty one never equals a number, so records at the
        // top level do not count as contents. Folder 4 is held by a folder whose parent is 4 or by
        // an item filed in 4; direct contents are enough, since anything deeper hangs on one of
        // them.
        bool holds =
            std::any_of(folder_list.begin(), folder_list.end(),
                        [&](const FolderRecord& f) { return f.parent_folder_id == id; }) ||
            std::any_of(item_list.begin(), item_list.end(), [&](const Item& item) { return item.*filed_in == id; });
        if (holds) return refused(store_texts::folder_not_empty);
        erase_wiped(folder_list, [&](const FolderRecord& f) { return f.id == id; });
        return {};
    });
}

}  // namespace

std::expected<Project, StoreError> save_local_project(VaultStore& store, std::string_view profile_id,
                                                      OptionalRecordId project_id, std::string_view name,
                                                      std::string description) {
    // Checked before the edit starts, so a bad name is reported ahead of a missing project.
    auto trimmed = checked_name(name);
    if (!trimmed) return std::unexpected(std::move(trimmed.error()));
    const std::string stamp = now_timestamp(store.services.clock);
    return edit_record<Project>(store, profile_id, [&](Snapshot& snapshot) -> std::expected<Project, StoreError> {
        if (project_id) {
            Project* project = find_by_id(snapshot.projects, *project_id);
            if (project == nullptr) return missing(store_texts::project_noun);
            // Name and description are both replaced, so the caller must send the full text of
            // each even when one of them stays the same.
            project->name = *trimmed;
            project->description = description;
            project->updated_at = stamp;
            return *project;
        }
        // Compares the trimmed text exactly: " Alpha " is refused beside "Alpha", while "alpha" is
        // accepted.
        bool taken = std::any_of(snapshot.projects.begin(), snapshot.projects.end(),
                                 [&](const Project& project) { return project.name == *trimmed; });
        if (taken) return refused(store_texts::project_name_taken);
        return append_new(snapshot.projects, Project{.name = *trimmed, .description = description}, stamp);
    });
}

std::expected<ProjectFolder, StoreError> save_local_project_folder(VaultStore& store, std::string_view profile_id,
                                                                   OptionalRecordId folder_id, std::int64_t project_id,
                                                                   OptionalRecordId parent_folder_id,
                                                                   std::string_view name) {
    auto trimmed = checked_name(name);
    if (!trimmed) return std::unexpected(std::move(trimmed.error()));
    const std::string stamp = now_timestamp(store.services.clock);
    return edit_record<ProjectFolder>(
        store, profile_id, [&](Snapshot& snapshot) -> std::expected<ProjectFolder, StoreError> {
            if (find_by_id(snapshot.projects, project_id) == nullptr) return missing(store_texts::project_noun);
            if (parent_folder_id) {
                // Passes folder_id along, so a change is also tested for loops; for a new folder
                // it is empty.
                if (auto parent = check_project_folder_parent(snapshot, project_id, folder_id, *parent_folder_id);
                    !parent) {
                    return std::unexpected(std::move(parent.error()));
                }
            }
            if (folder_id) {
                ProjectFolder* folder = find_by_id(snapshot.project_folders, *folder_id);
                if (folder == nullptr) return missing(store_texts::folder_noun);
                // A parent of another project was refused above; the folder itself may belong to another one.
                if (parent_folder_id && folder->project_id != project_id) return refused(store_texts::bad_parent);
                folder->name = *trimmed;
                // Written even when empty: a change without a parent moves the folder to the top
                // level of its project. A caller that wants a plain rename has to send the present
                // parent again.
                folder->parent_folder_id = parent_folder_id;
                folder->updated_at = stamp;
                return *folder;
            }
            ProjectFolder folder{.project_id = project_id, .parent_folder_id = parent_folder_id, .name = *trimmed};
            return append_new(snapshot.project_folders, std::move(folder), stamp);
        });
}

std::expected<Environment, StoreError> save_local_environment(VaultStore& store, std::string_view profile_id,
                                                              OptionalRecordId environment_id, std::int64_t project_id,
                                                              std::string_view name, EnvironmentDetails details,
                                                              OptionalRecordId project_folder_id) {
    auto trimmed = checked_name(name);
    if (!trimmed) return std::unexpected(std::move(trimmed.error()));
    const std::string stamp = now_timestamp(store.services.clock);
    return edit_record<Environment>(
        store, profile_id, [&](Snapshot& snapshot) -> std::expected<Environment, StoreError> {
            if (find_by_id(snapshot.projects, project_id) == nullptr) return missing(store_texts::project_noun);
            // The target folder must exist and belong to the same project as the one named in the
            // call.
            if (project_folder_id) {
                const ProjectFolder* folder = find_by_id(snapshot.project_folders, *project_folder_id);
                if (folder == nullptr) return missing(store_texts::project_folder_noun);
                if (folder->project_id != project_id) return refused(store_texts::folder_of_other_project);
            }
            if (environment_id) {
                Environment* environment = find_by_id(snapshot.environments, *environment_id);
                if (environment == nullptr) return missing(store_texts::environment_noun);
                // A change writes the name and the four details but neither project nor project
                // folder, even if the call names a folder. Filing an environment elsewhere is the
                // work of move_local_environment.
                environment->name = *trimmed;
                environment->url = details.url;
                environment->dns = details.dns;
                environment->hosts = details.hosts;
                environment->description = details.description;
                environment->updated_at = stamp;
                return *environment;
            }
            // Names are compared within one project, whatever folder the environments lie in:
            // "test" in folder 1 blocks a new "test" in folder 2 of the same project.
            bool taken =
                std::any_of(snapshot.environments.begin(), snapshot.environments.end(),
                            [&](const Environment& e) { return e.project_id == project_id && e.name == *trimmed; });
            if (taken) return refused(store_texts::environment_name_taken);
            Environment environment{.project_id = project_id,
                                    .project_folder_id = project_folder_id,
                                    .name = *trimmed,
                                    .url = details.url,
                                    .dns = details.dns,
                                    .hosts = details.hosts,
                                    .description = details.description};
            return append_new(snapshot.environments, std::move(environment), stamp);
        });
}

std::expected<Folder, StoreError> save_local_folder(VaultStore& store, std::string_view profile_id,
                                                    OptionalRecordId folder_id, std::int64_t environment_id,
                                                    OptionalRecordId parent_folder_id, std::string_view name,
                                                    std::optional<std::string> icon) {
    auto trimmed = checked_name(name);
    if (!trimmed) return std::unexpected(std::move(trimmed.error()));
    // An absent icon stays absent, which later means "keep the stored one". An icon over the limit
    // becomes an empty text that is still present, so on a change it replaces the stored icon.
    if (icon) *icon = icon_to_store(*icon);
    const std::string stamp = now_timestamp(store.services.clock);
    return edit_record<Folder>(store, profile_id, [&](Snapshot& snapshot) -> std::expected<Folder, StoreError> {
        if (find_by_id(snapshot.environments, environment_id) == nullptr) return missing(store_texts::environment_noun);
        // The parent must lie in the environment named in the call, as otherwise a folder would
        // hang below a tree it is not part of.
        if (parent_folder_id) {
            const Folder* parent = find_by_id(snapshot.folders, *parent_folder_id);
            if (parent == nullptr) return missing(store_texts::parent_folder_noun);
            if (parent->environment_id != environment_id) return refused(store_texts::parent_of_other_environment);
        }
        if (folder_id) {
            Folder* folder = find_by_id(snapshot.folders, *folder_id);
            if (folder == nullptr) return missing(store_texts::folder_noun);
            // A change touches the name, the icon if one was given, and the update time. The
            // environment and parent in the call are checked above but not written, so the folder
            // stays where it is.
            folder->name = *trimmed;
            if (icon) folder->icon_b64 = *icon;
            folder->updated_at = stamp;
            return *folder;
        }
        // Names are compared among siblings alone. Two empty parents are equal, so top-level
        // folders are compared with each other: "web" at the top blocks a second "web" there, but
        // not a "web" inside folder 3.
        bool taken = std::any_of(snapshot.folders.begin(), snapshot.folders.end(), [&](const Folder& f) {
            return f.environment_id == environment_id && f.parent_folder_id == parent_folder_id && f.name == *trimmed;
        });
        if (taken) return refused(store_texts::folder_name_taken);
        Folder folder{.environment_id = environment_id,
                      .parent_folder_id = parent_folder_id,
                      .name = *trimmed,
                      .icon_b64 = icon.value_or(std::string())};
        return append_new(snapshot.folders, std::move(folder), stamp);
    });
}

// An empty project_folder_id takes the environment out of its folder and needs no lookup.
std::expected<void, StoreError> move_local_environment(VaultStore& store, std::string_view profile_id,
                                                       std::int64_t environment_id,
                                                       OptionalRecordId project_folder_id) {
    return with_local_contour(store, profile_id, [&](Contour& contour) -> Edit {
        Snapshot& snapshot = contour.snapshot;
        Environment* environment = find_by_id(snapshot.environments, environment_id);
        if (environment == nullptr) return missing(store_texts::environment_noun);
        if (project_folder_id) {
            const ProjectFolder* folder = find_by_id(snapshot.project_folders, *project_folder_id);
            if (folder == nullptr) return missing(store_texts::folder_noun);
            // Compared with the environment's own project, since the call names none; a move
            // therefore never crosses into another project.
            if (folder->project_id != environment->project_id) return refused(store_texts::folder_of_other_project);
        }
        environment->project_folder_id = project_folder_id;
        environment->updated_at = now_timestamp(store.services.clock);
        return {};
    });
}

std::expected<void, StoreError> rename_local_environment(VaultStore& store, std::string_view profile_id,
                                                         std::int64_t environment_id, std::string_view name) {
    // The name is checked inside the edit, after the lookup, so here a missing environment is
    // reported before a bad name. The full saves do it the other way round.
    return with_local_contour(store, profile_id, [&](Contour& contour) -> Edit {
        Environment* environment = find_by_id(contour.snapshot.environments, environment_id);
        if (environment == nullptr) return missing(store_texts::environment_noun);
        auto trimmed = checked_name(name);
        if (!trimmed) return std::unexpected(std::move(trimmed.error()));
        environment->name = std::move(*trimmed);
        environment->updated_at = now_timestamp(store.services.clock);
        return {};
    });
}

// A resource folder counts as filled when it holds another folder or a resource.
std::expected<void, StoreError> delete_local_folder(VaultStore& store, std::string_view profile_id, std::int64_t id) {
    return delete_empty_folder(store, profile_id, id, &Snapshot::folders, &Snapshot::resources, &Resource::folder_id);
}

// A project folder counts as filled when it holds another project folder or an environment.
std::expected<void, StoreError> delete_local_project_folder(VaultStore& store, std::string_view profile_id,
                                                            std::int64_t id) {
    return delete_empty_folder(store, profile_id, id, &Snapshot::project_folders, &Snapshot::environments,
                               &Environment::project_folder_id);
}

std::expected<void, StoreError> delete_local_environment(VaultStore& store, std::string_view profile_id,
                                                         std::int64_t id) {
    // Uses the payload form of the edit because the cascade also reaches the personal accounts on
    // the environment's resources.
    return with_local_payload(store, profile_id, [&](Contour& contour, std::vector<PersonalAccount>& accounts) -> Edit {
        if (find_by_id(contour.snapshot.environments, id) == nullptr) return missing(store_texts::environment_noun);
        remove_environments(contour.snapshot, accounts, profile_id, RecordIds{id});
        return {};
    });
}

std::expected<void, StoreError> delete_local_project(VaultStore& store, std::string_view profile_id, std::int64_t id) {
    return with_local_payload(store, profile_id, [&](Contour& contour, std::vector<PersonalAccount>& accounts) -> Edit {
        Snapshot& snapshot = contour.snapshot;
        if (find_by_id(snapshot.projects, id) == nullptr) return missing(store_texts::project_noun);
        // The ids are collected while the environments still exist; once those are erased, nothing
        // would link their resources to the project.
        RecordIds environment_ids =
            ids_of(snapshot.environments, [&](const Environment& e) { return e.project_id == id; });
        remove_environments(snapshot, accounts, profile_id, environment_ids);
        erase_wiped(snapshot.team_members, [&](const TeamMember& member) { return member.project_id == id; });
        // Matches on the project id that nested folders carry too, so there is no need to walk the
        // tree or to find the folders empty.
        erase_wiped(snapshot.project_folders, [&](const ProjectFolder& folder) { return folder.project_id == id; });
        erase_wiped(snapshot.projects, [&](const Project& project) { return project.id == id; });
        return {};
    });
}

std::expected<void, StoreError> save_local_environment_details(VaultStore& store, std::string_view profile_id,
                                                               std::int64_t environment_id, std::string_view name,
                                                               EnvironmentDetails details) {
    // The full save requires a project, but the caller knows just the environment, so its project
    // is read from the store first. If nothing is found the 0 goes on to save_local_environment,
    // whose own lookups refuse the call; no separate error is needed here.
    std::int64_t project_id = 0;
    if (const Contour* contour = find_contour(store, profile_id)) {
        if (const Environment* environment = find_by_id(contour->snapshot.environments, environment_id)) {
            project_id = environment->project_id;
        }
    }
    // No project folder is given, so none is checked, and as a change does not write that field
    // the environment stays in its folder.
    auto saved =
        save_local_environment(store, profile_id, environment_id, project_id, name, std::move(details), std::nullopt);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return {};
}

// Translates one general request into the operation for its kind. The meaning of parent_id depends
// on that kind: it is the project for an environment or a project folder, and the environment for
// a folder. parent_folder_id is the folder to file the item in.
std::expected<void, StoreError> save_local_tree_item(VaultStore& store, std::string_view profile_id,
                                                     const TreeItemSave& request) {
    const std::string& kind = request.kind;
    // Drops the saved record and keeps the error, so saves with different record types all give
    // the same answer.
    auto done = [](const auto& saved) -> Edit {
        if (!saved) return std::unexpected(saved.error());
        return {};
    };
    if (kind == "project") {
        // A request without a description hands on an empty text.
        return done(save_local_project(store, profile_id, request.item_id, request.name,
                                       request.description.value_or(std::string())));
    }
    if (kind == "environment") {
        if (!request.item_id) {
            // Asked for new environments alone; an existing one is found by its id and keeps its
            // project.
            if (!request.parent_id) return refused(store_texts::project_id_required);
            return done(save_local_environment(store, profile_id, std::nullopt, *request.parent_id, request.name, {},
                                               request.parent_folder_id));
        }
        // The rename is an edit of its own, finished before the move begins. If the move is then
        // refused, the new name stays.
        if (auto renamed = rename_local_environment(store, profile_id, *request.item_id, request.name); !renamed) {
            return renamed;
        }
        // With neither a folder nor move_to_root the request is a plain rename and the folder
        // stays as it is. With move_to_root true and no folder, the empty id passed below takes
        // the environment to the top. When both are given the folder wins: folder 4 with
        // move_to_root true files it in 4.
        if (!request.parent_folder_id && !request.move_to_root.value_or(false)) return {};
        return move_local_environment(store, profile_id, *request.item_id, request.parent_folder_id);
    }
    if (kind == "project_folder") {
        // Needed for a change as well as for a new folder, because the save looks the project up
        // in both cases.
        if (!request.parent_id) return refused(store_texts::project_id_required);
        return done(save_local_project_folder(store, profile_id, request.item_id, *request.parent_id,
                                              request.parent_folder_id, request.name));
    }
    if (kind == "folder") {
        // Here the parent is an environment, and like above it is required even when the folder
        // exists already.
        if (!request.parent_id) return refused(store_texts::environment_id_required);
        return done(save_local_folder(store, profile_id, request.item_id, *request.parent_id, request.parent_folder_id,
                                      request.name, request.icon_b64));
    }
    return refused(fill_text(store_texts::unknown_tree_kind, {kind}));
}

std::expected<void, StoreError> delete_local_tree_item(VaultStore& store, std::string_view profile_id,
                                                       std::string_view kind, std::int64_t id) {
    // Projects and environments go with all they contain, while both folder kinds are refused
    // unless empty. "resource" is a kind that can be deleted here but not saved through
    // save_local_tree_item. Kinds are matched exactly, so another spelling ends in the refusal
    // below.
    if (kind == "project") return delete_local_project(store, profile_id, id);
    if (kind == "environment") return delete_local_environment(store, profile_id, id);
    if (kind == "folder") return delete_local_folder(store, profile_id, id);
    if (kind == "project_folder") return delete_local_project_folder(store, profile_id, id);
    if (kind == "resource") return delete_local_resource(store, profile_id, id);
    return refused(fill_text(store_texts::unknown_tree_kind, {std::string(kind)}));
}

}  // namespace quorvane
