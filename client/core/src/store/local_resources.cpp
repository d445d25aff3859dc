/*
 * Edits the resources held in a contour's snapshot. The writing operations hand a lambda to
 * with_local_contour, or to with_local_payload when personal accounts change too; inside it they
 * look up records, run the checks, change the snapshot, and refuse by returning an error. New and
 * changed resources share the same field checks and the same field writer. Adding an address has
 * two steps: the new data is worked out on a copy, then an edit stores it, and the read-only
 * question stops after the first step.
 */
#include "store/local_resources.hpp"

#include "common/clock.hpp"
#include "store/field_rules.hpp"
#include "store/local_contour.hpp"
#include "store/resource_origin.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

std::unexpected<StoreError> missing(std::string_view noun) {
    return std::unexpected(StoreError::not_found(std::string(noun)));
}
std::unexpected<StoreError> refused(std::string_view message) {
    return std::unexpected(StoreError::invalid(std::string(message)));
}

// Checks references in a fixed order, so the first one that fails decides the error. Nothing is
// written here, which lets callers run it before they touch a record.
std::expected<void, StoreError> check_resource_fields(const Snapshot& snapshot, const ResourceFields& fields) {
    if (find_by_id(snapshot.environments, fields.environment_id) == nullptr)
        return missing(store_texts::environment_noun);
    if (fields.folder_id) {
        const Folder* folder = find_by_id(snapshot.folders, *fields.folder_id);
        // A folder of another environment is reported as not found, just like an absent one. With
        // folder 7 in environment 2, fields naming environment 1 and folder 7 are refused.
        if (folder == nullptr || folder->environment_id != fields.environment_id)
            return missing(store_texts::folder_noun);
    }
    const Template* chosen = find_by_id(snapshot.templates, fields.template_id);
    if (chosen == nullptr) return missing(store_texts::template_noun);
    // Needs the template found above, since its schema decides which data fits.
    if (auto fits = validate_resource_data(chosen->schema_json, fields.data); !fits) return refused(fits.error());
    return {};
}

// Leaves id and created_at alone, so a change keeps both and add_new_resource has to set them
// itself. The name comes as its own argument because fields.name is the unchecked input.
void write_fields(Resource& resource, const ResourceFields& fields, const std::string& name, const std::string& stamp) {
    resource.environment_id = fields.environment_id;
    resource.name = name;
    resource.template_id = fields.template_id;
    resource.folder_id = fields.folder_id;
    resource.is_auth_source = fields.is_auth_source;
    resource.data = fields.data;
    resource.icon_b64 = fields.icon_b64;
    resource.updated_at = stamp;
}

}  // namespace

std::expected<Resource, StoreError> add_new_resource(Snapshot& snapshot, const ResourceFields& fields,
                                                     const std::string& name, const std::string& stamp) {
    if (auto checked = check_resource_fields(snapshot, fields); !checked)
        return std::unexpected(std::move(checked.error()));
    auto& resources = snapshot.resources;
    // The same name may occur in different environments: "db" in environment 1 does not block "db"
    // in environment 2.
    bool taken = std::any_of(resources.begin(), resources.end(), [&](const Resource& resource) {
        return resource.environment_id == fields.environment_id && resource.name == name;
    });
    if (taken) return refused(store_texts::resource_name_taken);
    // Taken before anything is appended, so a failure to get an id leaves the list unchanged.
    auto id = next_record_id(resources);
    if (!id) return std::unexpected(std::move(id.error()));
    Resource resource;
    resource.id = *id;
    resource.created_at = stamp;
    write_fields(resource, fields, name, stamp);
    resources.push_back(resource);
    return resource;
}

namespace {

std::string origin_refusal_text(OriginRefusal refusal) {
    if (refusal == OriginRefusal::not_http) return std::string(store_texts::http_origin_needed);
    return std::string(store_texts::broken_resource_url);
}

}  // namespace

std::expected<Resource, StoreError> save_local_resource(VaultStore& store, std::string_view profile_id,
                                                        std::optional<std::int64_t> resource_id,
                                                        const ResourceFields& fields) {
    // Uses the checked result from here on; fields.name is not read again.
    auto name = validate_item_name(fields.name);
    if (!name) return refused(name.error());
    const std::string stamp = now_timestamp(store.services.clock);
    // Filled inside the edit, but answered only when the whole edit has succeeded; on an error it
    // is dropped.
    Resource saved;
    auto done = with_local_contour(store, profile_id, [&](Contour& contour) -> std::expected<void, StoreError> {
        Snapshot& snapshot = contour.snapshot;
        if (!resource_id) {
            auto created = add_new_resource(snapshot, fields, *name, stamp);
            if (!created) return std::unexpected(std::move(created.error()));
            saved = std::move(*created);
            return {};
        }
        // Runs before the resource is looked up, so a wrong environment or template is reported
        // ahead of a missing resource, and no field is written until both steps have passed.
        if (auto checked = check_resource_fields(snapshot, fields); !checked) return checked;
        Resource* resource = find_by_id(snapshot.resources, *resource_id);
        if (resource == nullptr) return missing(store_texts::resource_noun);
        write_fields(*resource, fields, *name, stamp);
        saved = *resource;
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return saved;
}

// Works on the snapshot and accounts it is given and saves nothing, so it has to run inside an
// edit. Ids that match no resource do no harm: the filters just find nothing for them.
void remove_resources(Snapshot& snapshot, std::vector<PersonalAccount>& accounts, std::string_view profile_id,
                      const RecordIds& resource_ids) {
    if (resource_ids.empty()) return;
    auto removed = [&](std::int64_t id) { return resource_ids.contains(id); };
    erase_wiped(snapshot.resources, [&](const Resource& resource) { return removed(resource.id); });
    erase_wiped(snapshot.certificates,
                [&](const Certificate& certificate) { return removed(certificate.resource_id); });
    erase_wiped(snapshot.entries, [&](const Entry& entry) { return removed(entry.resource_id); });
    // The entries left here belong to resources that stay. If entry 5 on resource 2 names removed
    // resource 9 as its source, the entry survives and loses just that reference.
    for (Entry& entry : snapshot.entries) {
        if (entry.auth_source_resource_id && removed(*entry.auth_source_resource_id))
            entry.auth_source_resource_id.reset();
    }
    // The account list can hold accounts of other profiles, and resource ids are numbered per
    // contour, so the id alone would also match a foreign account. Both parts of the condition are
    // needed.
    erase_wiped(accounts, [&](const PersonalAccount& account) {
        return account.profile_id == profile_id && removed(account.resource_id);
    });
}

std::expected<void, StoreError> delete_local_resource(VaultStore& store, std::string_view profile_id,
                                                      std::int64_t resource_id) {
    return with_local_payload(
        store, profile_id,
        [&](Contour& contour, std::vector<PersonalAccount>& accounts) -> std::expected<void, StoreError> {
            // remove_resources does not report an unknown id, so the refusal has to come from
            // here.
            if (find_by_id(contour.snapshot.resources, resource_id) == nullptr) {
                return missing(store_texts::resource_noun);
            }
            remove_resources(contour.snapshot, accounts, profile_id, RecordIds{resource_id});
            return {};
        });
}

namespace {

// The resource's data with the page's origin added, or none when one of its lines has it already.
std::expected<std::optional<json::JsonValue>, StoreError> data_with_page_origin(const VaultStore& store,
                                                                                std::string_view profile_id,
                                                                                std::int64_t resource_id,
                                                                                std::string_view page) {
    // A missing contour and a missing resource end in the same not-found error.
    const Contour* contour = find_contour(store, profile_id);
    const Resource* resource = contour == nullptr ? nullptr : find_by_id(contour->snapshot.resources, resource_id);
    if (resource == nullptr) return missing(store_texts::resource_noun);
    // add_page_origin changes the value it is given, so it gets a copy and the stored resource
    // stays as it is.
    json::JsonValue data = resource->data;
    auto added = add_page_origin(data, page);
    if (!added) return refused(origin_refusal_text(added.error()));
    if (!*added) return std::nullopt;
    return data;
}

}  // namespace

std::expected<bool, StoreError> local_resource_url_missing(const VaultStore& store, std::string_view profile_id,
                                                           std::int64_t resource_id, std::string_view page) {
    auto data = data_with_page_origin(store, profile_id, resource_id, page);
    if (!data) return std::unexpected(std::move(data.error()));
    // A value means the origin would be added; an empty optional means it is there already.
    return data->has_value();
}

std::expected<bool, StoreError> add_local_resource_url(VaultStore& store, std::string_view profile_id,
                                                       std::int64_t resource_id, std::string_view page) {
    auto planned = data_with_page_origin(store, profile_id, resource_id, page);
    if (!planned) return std::unexpected(std::move(planned.error()));
    // Returns before any edit begins, so an origin already present causes no save and no new
    // update time.
    if (!*planned) return false;
    json::JsonValue data = std::move(**planned);
    auto done = with_local_contour(store, profile_id, [&](Contour& edited) -> std::expected<void, StoreError> {
        Resource* target = find_by_id(edited.snapshot.resources, resource_id);
        if (target == nullptr) return missing(store_texts::resource_noun);
        // Moves the planned data out of the enclosing function, so this lambda is good for a
        // single run.
        target->data = std::move(data);
        target->updated_at = now_timestamp(store.services.clock);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return true;
}

std::expected<Resource, StoreError> save_local_resource_form(VaultStore& store, std::string_view profile_id,
                                                             std::optional<std::int64_t> resource_id,
                                                             const std::optional<std::string>& expected_updated_at,
                                                             std::optional<std::int64_t> environment_id,
                                                             ResourceFields fields) {
    if (resource_id) {
        // Applies to changes alone, as a new resource has no stored time to compare. An outdated
        // form is refused before the environment is looked at.
        auto current =
            check_form_is_current(store, profile_id, &Snapshot::resources, *resource_id, expected_updated_at);
        if (!current) return std::unexpected(std::move(current.error()));
    }
    if (!environment_id) return refused(store_texts::environment_id_required);
    // Replaces whatever environment the fields carried; the separate argument is the one that
    // counts.
    fields.environment_id = *environment_id;
    return save_local_resource(store, profile_id, resource_id, fields);
}

}  // namespace quorvane
