/*
 * Finds the address a resource names, reads the certificate there, and records or removes its
 * facts. A refresh looks the address up in the store first, then reads over TLS, then hands two
 * callbacks to await_local_or_remote, one for each kind of profile. The resource can vanish
 * between the lookup and the write, so the local write checks for it again. Local edits run inside
 * with_local_contour and erase a resource's old records before adding the new one, which keeps one
 * record per resource.
 */
#include "store/resource_certificates.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/unicode_trim.hpp"
#include "json/record_mapping.hpp"
#include "store/local_contour.hpp"
#include "store/local_or_remote.hpp"
#include "store/store_command_texts.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

// A resource without a template, or with a template id the snapshot does not hold, gives none;
// resource_certificate_url then falls back to the plain "url" member.
std::optional<std::string> url_field_name(const Snapshot& snapshot, const Resource& resource) {
    if (!resource.template_id) return std::nullopt;
    auto found = std::find_if(snapshot.templates.begin(), snapshot.templates.end(),
                              [&](const Template& t) { return t.id == *resource.template_id; });
    if (found == snapshot.templates.end() || !found->schema_json.is_array()) return std::nullopt;
    for (const json::JsonValue& field : found->schema_json) {
        if (!field.is_object()) continue;
        auto type = field.find("type");
        // Schema elements that are not objects or have no text type are passed over. With the
        // fields text "title", url "site", url "admin" the answer is "site"; if the first url
        // field had no text name the answer would be none, not "admin".
        if (type == field.end() || !type->is_string() || type->get_ref<const std::string&>() != "url") continue;
        auto name = field.find("name");
        if (name != field.end() && name->is_string()) return name->get<std::string>();
        return std::nullopt;  // only the first url field counts
    }
    return std::nullopt;
}

std::optional<std::string> non_blank_member(const json::JsonValue& data, const std::string& key) {
    if (!data.is_object()) return std::nullopt;
    auto it = data.find(key);
    if (it == data.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (trim_unicode_whitespace(text).empty()) return std::nullopt;
    return text;
}

// Owns its text, so the address stays usable after the store lock is released and the snapshot it
// came from has changed.
struct CertificateTarget {
    std::string address;
};

// Must run while the store is held, since it walks the contour by pointer and reference. The
// refusals come in order: no contour, no such resource, no usable address.
std::expected<CertificateTarget, std::string> find_certificate_target(const VaultStore& store,
                                                                      std::string_view profile_id,
                                                                      std::int64_t resource_id) {
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(std::string(store_command_texts::contour_not_synced));
    const auto& resources = contour->snapshot.resources;
    auto resource =
        std::find_if(resources.begin(), resources.end(), [&](const Resource& r) { return r.id == resource_id; });
    if (resource == resources.end())
        return std::unexpected(std::string(store_command_texts::certificate_resource_missing));
    auto address = resource_certificate_url(contour->snapshot, *resource);
    if (!address) return std::unexpected(std::move(address.error()));
    return CertificateTarget{std::move(*address)};
}

// Erases every match, so duplicate records of one resource go together. With no match it changes
// nothing, which lets a first save call it too.
void remove_records_of(std::vector<Certificate>& certificates, std::int64_t resource_id) {
    std::erase_if(certificates, [&](const Certificate& c) { return c.resource_id == resource_id; });
}

}  // namespace

std::expected<std::string, std::string> resource_certificate_url(const Snapshot& snapshot, const Resource& resource) {
    if (auto field = url_field_name(snapshot, resource)) {
        if (auto address = non_blank_member(resource.data, *field)) return *address;
    }
    if (auto address = non_blank_member(resource.data, "url")) return *address;
    return std::unexpected(std::string(store_command_texts::no_certificate_url));
}

std::expected<Certificate, StoreError> save_local_certificate(VaultStore& store, std::string_view profile_id,
                                                              std::int64_t resource_id,
                                                              const CertificateFields& facts) {
    // Built once, before the contour is edited, so the stored record and the returned one carry
    // the same timestamp.
    Certificate record{resource_id,      facts.common_name, facts.dns_names,
                       facts.not_before, facts.not_after,   now_timestamp(store.services.clock)};
    auto saved = with_local_contour(store, profile_id, [&](Contour& contour) -> std::expected<void, StoreError> {
        auto& snapshot = contour.snapshot;
        // Checked before anything is erased: a refusal leaves the certificates as they were, and
        // no record is added for a resource that is gone.
        bool present = std::any_of(snapshot.resources.begin(), snapshot.resources.end(),
                                   [&](const Resource& r) { return r.id == resource_id; });
        if (!present) return std::unexpected(StoreError::not_found(std::string(store_texts::resource_noun)));
        remove_records_of(snapshot.certificates, resource_id);
        snapshot.certificates.push_back(record);
        return {};
    });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return record;
}

std::expected<void, StoreError> delete_local_certificate(VaultStore& store, std::string_view profile_id,
                                                         std::int64_t resource_id) {
    return with_local_contour(store, profile_id, [&](Contour& contour) -> std::expected<void, StoreError> {
        auto& certificates = contour.snapshot.certificates;
        // remove_records_of does not tell whether it erased anything, so the absence is found here
        // and answered as an error instead of a silent success.
        bool present = std::any_of(certificates.begin(), certificates.end(),
                                   [&](const Certificate& c) { return c.resource_id == resource_id; });
        if (!present) return std::unexpected(StoreError::not_found(std::string(store_command_texts::certificate_noun)));
        remove_records_of(certificates, resource_id);
        return {};
    });
}

// The parameters are taken by value because the coroutine suspends: the callbacks below capture
// them by reference, and the coroutine's frame keeps them alive until the last co_await ends.
boost::asio::awaitable<CommandResult> refresh_resource_certificate(SharedVaultStore state, std::string profile_id,
                                                                   std::int64_t resource_id, CertificateLimits limits) {
    auto target = read_with_unlocked_store(
        state, [&](const VaultStore& store) { return find_certificate_target(store, profile_id, resource_id); });
    if (!target) co_return std::unexpected(std::move(target.error()));
    // The client itself reads the certificate on both roads. A failed read returns before either
    // road starts, so the record kept so far survives it.
    auto facts = co_await read_resource_certificate(target->address, limits.tls);
    if (!facts) co_return std::unexpected(facts.error().text());

    // Named rather than temporary: g++ 12 destroys some temporaries of a co_await's arguments twice.
    LocalRoad store_locally = [&](VaultStore& store) -> CommandResult {
        auto saved = save_local_certificate(store, profile_id, resource_id, *facts);
        if (!saved) return fail_with(saved.error());
        return json::write_value(*saved);  // the stored record
    };
    // Sends the node the facts already read, not the address.
    RemoteRoad store_remotely = [&] {
        return write_remotely(state, profile_id, limits.session, [&](const ApiSession& session) {
            return send_certificate_save(session, resource_id, *facts);
        });
    };
    co_return co_await await_local_or_remote(state, profile_id, std::move(store_locally), std::move(store_remotely));
}

boost::asio::awaitable<CommandResult> delete_resource_certificate(SharedVaultStore state, std::string profile_id,
                                                                  std::int64_t resource_id, SessionLimits limits) {
    LocalRoad delete_locally = [&](VaultStore& store) {
        // The deletion is an argument, so it has finished, well or not, before local_edit_answer
        // starts to build the answer.
        return local_edit_answer(store, profile_id, delete_local_certificate(store, profile_id, resource_id));
    };
    RemoteRoad delete_remotely = [&] {
        return write_remotely(state, profile_id, limits,
                              [&](const ApiSession& session) { return send_certificate_delete(session, resource_id); });
    };
    co_return co_await await_local_or_remote(state, profile_id, std::move(delete_locally), std::move(delete_remotely));
}

}  // namespace quorvane
