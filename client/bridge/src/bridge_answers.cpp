/*
 * Turns the outcomes of bridge handlers into HTTP answers and gives them guarded access to the
 * shared store. A handler takes a lock or a read guard here, and a refusal comes back as a
 * BridgeError whose kind fixes both status and text. bridge_error_response then writes that error
 * as a small JSON body through the same json_answer that successful replies use. The CORS fields
 * are added to a finished answer in a separate step.
 */
#include "bridge_answers.hpp"

#include "bridge_texts.hpp"
#include "json/text_writer.hpp"
#include "vault/vault_texts.hpp"

namespace quorvane {

// Several kinds share a status, for example 409 for both CredentialChanged and RulesChanged, so
// only the text tells them apart.
unsigned BridgeError::status() const {
    switch (kind) {
        case Kind::VaultLocked: return 423;
        case Kind::NotFound: return 404;
        case Kind::BadRequest: return 400;
        case Kind::StoreBusy: return 500;
        case Kind::NodeRequired: return 502;
        case Kind::CredentialChanged: return 409;
        case Kind::UpdateForbidden: return 403;
        case Kind::RulesChanged: return 409;
        case Kind::RulesForbidden: return 403;
        case Kind::RulesUnavailable: return 502;
    }
    // The switch has no default, which lets compiler warnings point out a new kind that lacks a
    // status. This line serves only a value outside the enumeration.
    return 500;
}

std::string BridgeError::text() const {
    switch (kind) {
        case Kind::VaultLocked: return std::string(vault_texts::locked);
        case Kind::NotFound: return std::string(bridge_texts::record_not_found);
        // The one kind that brings its own words. A detail set on another kind is ignored and
        // never reaches the extension.
        case Kind::BadRequest: return detail;
        case Kind::StoreBusy: return std::string(bridge_texts::store_busy);
        case Kind::NodeRequired: return std::string(bridge_texts::node_required);
        case Kind::CredentialChanged: return std::string(bridge_texts::credential_changed);
        case Kind::UpdateForbidden: return std::string(bridge_texts::update_forbidden);
        case Kind::RulesChanged: return std::string(bridge_texts::rules_changed);
        case Kind::RulesForbidden: return std::string(bridge_texts::rules_forbidden);
        case Kind::RulesUnavailable: return std::string(bridge_texts::rules_unavailable);
    }
    return {};
}

// Everything other than a locked vault counts as StoreBusy, including any kind of access error
// added later.
BridgeError bridge_store_refusal(const StoreAccessError& error) {
    if (error.kind == StoreAccessError::Kind::locked) return BridgeError{BridgeError::Kind::VaultLocked};
    return BridgeError{BridgeError::Kind::StoreBusy};
}

std::expected<StoreGuard, BridgeError> lock_bridge_store(const BridgeState& state) {
    auto guard = lock_unlocked_store(state.store);
    if (!guard) return std::unexpected(bridge_store_refusal(guard.error()));
    return std::move(*guard);
}

std::expected<StoreReadGuard, BridgeError> read_bridge_store(const BridgeState& state) {
    auto reading = state.store->lock_reading();
    if (!reading) return std::unexpected(BridgeError{BridgeError::Kind::StoreBusy});
    // The lock state is taken from the same version that is handed to the caller, so the vault
    // cannot become locked between the check and the use of that version.
    if (is_vault_locked(**reading)) return std::unexpected(BridgeError{BridgeError::Kind::VaultLocked});
    return std::move(*reading);
}

std::expected<void, BridgeError> ensure_bridge_profile_unchanged(const BridgeState& state,
                                                                 const RemoteSession& remote) {
    // The guard ends with this function, so the result speaks only for the version read here. A
    // caller should send its write straight afterwards, with no long wait in between.
    auto guard = state.store->lock_reading();
    if (!guard) return std::unexpected(BridgeError{BridgeError::Kind::StoreBusy});
    auto unchanged = ensure_profile_unchanged(remote.profile, **guard);
    if (!unchanged) return std::unexpected(BridgeError::bad_request(std::move(unchanged.error())));
    return {};
}

HttpAnswer json_answer(unsigned status, std::string json_text) {
    return HttpAnswer{status, {{"content-type", "application/json"}}, std::move(json_text)};
}

HttpAnswer text_answer(unsigned status, std::string text) {
    return HttpAnswer{status, {{"content-type", "text/plain; charset=utf-8"}}, std::move(text)};
}

std::string write_error_body(std::string_view text) {
    std::string out = "{\"error\":";
    // The writer supplies the surrounding quotes itself, as the pieces around it have none. Going
    // through it keeps a quote or line feed in the text from breaking the JSON.
    json::TextWriter(out).string(text);
    out += '}';
    return out;
}

HttpAnswer bridge_error_response(const BridgeError& error) {
    return json_answer(error.status(), write_error_body(error.text()));
}

HttpAnswer cors_preflight_response() {
    return HttpAnswer{204,
                      {{"access-control-allow-origin", "*"},
                       {"cache-control", "no-store"},
                       {"access-control-allow-methods", "GET, POST, OPTIONS"},
                       {"access-control-allow-headers", "Authorization, Content-Type"}},
                      {}};
}

void add_bridge_cors_headers(HttpAnswer& answer) {
    // The fields are a plain list, so appending without erasing could send a name twice. Names are
    // compared without case because HTTP treats them so. A preflight answer, which already carries
    // both fields, still ends up with one of each.
    std::erase_if(answer.fields, [](const auto& field) {
        return equals_ignoring_case(field.first, "access-control-allow-origin") ||
               equals_ignoring_case(field.first, "cache-control");
    });
    answer.fields.reserve(answer.fields.size() + 2);
    answer.fields.emplace_back("access-control-allow-origin", "*");
    answer.fields.emplace_back("cache-control", "no-store");
}

}  // namespace quorvane
