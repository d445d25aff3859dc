/*
 * Turns one JSON document into many resources with accounts, either in a local profile or through
 * the node. The text is measured, parsed, and then, in one visit to the unlocked store, either
 * imported locally to the end or checked against the cached contour and paired with a session.
 * Only the remote road goes on after that visit, and it asks for the operation id before it starts
 * an import. Validation builds records with provisional ids and stops at the first failure, so a
 * partly prepared import never leaves it.
 */
#include "store/resource_import.hpp"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "api/resource_import/remote.hpp"
#include "common/text_pattern.hpp"
#include "common/unicode_trim.hpp"
#include "store/field_rules.hpp"
#include "store/local_import.hpp"
#include "store/remote_session.hpp"
#include "store/store_command_texts.hpp"
#include "store/write_result.hpp"

namespace quorvane {
namespace {

namespace texts = store_command_texts;

// Marks a refusal of the document itself. Texts about the session or missing synced data are
// returned without this prefix, so a caller can tell the two kinds apart.
std::string invalid_import(std::string_view detail) {
    return std::string(texts::invalid_import_prefix) + std::string(detail);
}

// Fills a pattern that has a single number; n is a position counted from 1, as the user would
// count the resources.
std::string at(std::string_view pattern, std::size_t n) { return fill_text(pattern, {std::to_string(n)}); }

// The template's fields that an import fills: not of scope "entry", not named "hosts".
json::JsonValue import_schema(const Template& resource_template) {
    json::JsonValue schema = json::JsonValue::array();
    // A schema that is not an array becomes an empty one, which asks for no required fields.
    if (!resource_template.schema_json.is_array()) return schema;
    for (const json::JsonValue& field : resource_template.schema_json) {
        if (field.is_object()) {
            auto scope = field.find("scope");
            if (scope != field.end() && *scope == "entry") continue;
            auto name = field.find("name");
            if (name != field.end() && *name == "hosts") continue;
        }
        // Elements that are not objects are copied too, so required_fields_filled has to skip
        // them.
        schema.push_back(field);
    }
    return schema;
}

// Expects data to be an object, which the caller checks first. Only a text counts as filled: ""
// and the number 5 both fail, while " " passes because nothing is trimmed here.
bool required_fields_filled(const json::JsonValue& schema, const json::JsonValue& data) {
    for (const json::JsonValue& field : schema) {
        if (!field.is_object()) continue;
        auto required = field.find("required");
        if (required == field.end() || *required != true) continue;
        auto name = field.find("name");
        // A required field without a text name cannot be looked up, so every resource of such a
        // template is refused.
        if (name == field.end() || !name->is_string()) return false;
        auto value = data.find(name->get<std::string>());
        if (value == data.end() || !value->is_string() || value->get_ref<const std::string&>().empty()) return false;
    }
    return true;
}

bool account_passes(const AccountInput& account) {
    // An account without a name goes by its username. prepare_accounts repeats this choice when it
    // takes the name, so the two must stay the same.
    const std::string& name = account.name ? *account.name : account.username;
    return validate_item_name(name) && validate_username(account.username) && validate_date(account.expires_at) &&
           validate_password_period(account.password_period_days) &&
           (account.otp_secret.empty() || is_base32_secret(account.otp_secret));
}

// folder_id is empty when the target is the environment itself.
struct ImportPlace {
    std::int64_t environment_id = 0;
    std::optional<std::int64_t> folder_id;
};

// A folder brings its own environment: folder 7 inside environment 3 gives {3, 7}, while
// environment 3 as the target gives {3, none}.
std::expected<ImportPlace, std::string> find_place(const ImportTarget& target, const Snapshot& snapshot) {
    if (target.kind == "folder") {
        auto folder = std::find_if(snapshot.folders.begin(), snapshot.folders.end(),
                                   [&](const Folder& f) { return f.id == target.id; });
        if (folder == snapshot.folders.end()) return std::unexpected(std::string(texts::import_no_folder));
        return ImportPlace{folder->environment_id, target.id};
    }
    // A kind that is neither "folder" nor "environment" also ends here and is answered as a
    // missing environment.
    bool known = target.kind == "environment" && std::any_of(snapshot.environments.begin(), snapshot.environments.end(),
                                                             [&](const Environment& e) { return e.id == target.id; });
    if (!known) return std::unexpected(std::string(texts::import_no_environment));
    return ImportPlace{target.id, std::nullopt};
}

// Appends the accounts of resource n to the list shared by the whole import. A failure can leave
// some of them appended; the caller then drops the entire result. The monostate only stands for
// success.
std::expected<std::monostate, std::string> prepare_accounts(const ResourceInput& input, std::size_t n,
                                                            std::int64_t resource_id, const Clock& clock,
                                                            std::vector<Entry>& entries) {
    // Lives for one resource, so two resources may each have an account with the same name.
    std::unordered_set<std::string> names;
    for (std::size_t m = 1; m <= input.accounts.size(); ++m) {
        const AccountInput& account = input.accounts[m - 1];
        if (!account_passes(account)) {
            return std::unexpected(fill_text(texts::import_bad_account, {std::to_string(n), std::to_string(m)}));
        }
        // Dereferenced without a check because account_passes has just validated the same text.
        // The validated form is what gets compared and stored.
        std::string name = *validate_item_name(account.name ? *account.name : account.username);
        if (!names.insert(name).second) return std::unexpected(at(texts::import_repeated_account, n));
        Entry entry;
        // Numbered across all resources, not within one: if resource 1 has two accounts they get 1
        // and 2, and the first account of resource 2 gets 3. The size must be read before the push
        // below.
        entry.id = static_cast<std::int64_t>(entries.size() + 1);
        entry.resource_id = resource_id;
        entry.name = std::move(name);
        entry.username = std::string(trim_unicode_whitespace(account.username));
        entry.password = account.password;
        entry.otp_secret = account.otp_secret;
        entry.note = account.note;
        entry.expires_at = initial_expiry_date(account.password_period_days, account.expires_at, clock);
        entry.password_period_days = account.password_period_days;
        entries.push_back(std::move(entry));
    }
    return std::monostate{};
}

std::string import_error_text(const ApiError& error) {
    if (const auto* api = std::get_if<ApiError::Api>(&error.kind)) {
        const std::uint16_t status = api->status;
        // These statuses are taken as the node refusing the document, so its own message is shown
        // behind the prefix. Other statuses, such as 500, and errors that are not a node answer
        // keep their general text.
        if (status == 400 || status == 403 || status == 404 || status == 409 || status == 413) {
            return invalid_import(api->message);
        }
    }
    return error.text();
}

// Remote road, under the lock: the document checked against the cached contour, then the session.
std::expected<ApiSession, std::string> prepare_remote_import(const VaultStore& store, const std::string& profile_id,
                                                             const ImportRequest& request,
                                                             const SessionLimits& limits) {
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(std::string(texts::import_no_synced_data));
    // Only the verdict matters here; the prepared records are dropped, since the node is sent the
    // request itself. The session is looked up last, so a bad document is reported before a
    // session problem.
    if (auto checked = validate_import_request(request, contour->snapshot, store.services.clock); !checked) {
        return std::unexpected(invalid_import(checked.error()));
    }
    return session_for_profile(store, profile_id, limits);
}

boost::asio::awaitable<CommandResult> import_remotely(SharedVaultStore state, std::string profile_id,
                                                      ImportRequest request, ApiSession session, CallLimits limits) {
    // There are three outcomes: the question failed, the node knows the operation and gives its
    // receipt, or it does not know it. Only the last starts an import, so a failed question is
    // never taken for "not imported yet".
    auto known = co_await api_resource_import_status(session, request.operation_id, limits);
    if (!known) co_return std::unexpected(import_error_text(known.error()));
    Receipt receipt;
    if (*known) {
        receipt = std::move(**known);
    } else {
        // The request can be moved because its operation id was needed only for the question
        // above.
        auto started = co_await api_start_resource_import(session, std::move(request), limits);
        if (!started) co_return std::unexpected(import_error_text(started.error()));
        receipt = std::move(*started);
    }
    // A receipt found and a receipt just made take the same way out, so a repeated attempt also
    // goes through finish_remote_write.
    json::JsonValue reply = receipt_to_value(receipt);
    co_return co_await finish_remote_write(std::move(state), std::move(profile_id), session, std::move(reply));
}

}  // namespace

std::expected<ImportRequest, std::string> parse_import_request(std::string_view text) {
    auto request = read_import_request(text);
    if (request) return std::move(*request);
    // An error that carries no position is reported with a default TextPosition.
    json::TextPosition place = request.error().position.value_or(json::TextPosition{});
    return std::unexpected(
        fill_text(texts::import_bad_json, {std::to_string(place.line), std::to_string(place.column)}));
}

// Cheap checks of the whole document come before the walk over its resources, and that walk
// finishes one resource, accounts included, before the next. A bad account in resource 2 is
// therefore reported ahead of a bad name in resource 3.
std::expected<PreparedImport, std::string> validate_import_request(const ImportRequest& request,
                                                                   const Snapshot& snapshot, const Clock& clock) {
    if (!is_operation_identifier(request.operation_id)) {
        return std::unexpected(std::string(texts::import_bad_operation_id));
    }
    std::size_t accounts = 0;
    // Summed over the document: three resources with 4000 accounts each make 12000 and are
    // refused, though no single one exceeds 10000. The total also sizes the entries' storage
    // below.
    for (const ResourceInput& input : request.resources) accounts += input.accounts.size();
    if (request.resources.empty() || request.resources.size() > 1000 || accounts > 10000) {
        return std::unexpected(std::string(texts::import_counts));
    }
    auto place = find_place(request.target, snapshot);
    if (!place) return std::unexpected(std::move(place.error()));
    auto resource_template = std::find_if(snapshot.templates.begin(), snapshot.templates.end(),
                                          [&](const Template& t) { return t.id == request.template_id; });
    if (resource_template == snapshot.templates.end()) return std::unexpected(std::string(texts::import_no_template));
    // Built once, since all resources of a document share the template.
    const json::JsonValue schema = import_schema(*resource_template);

    PreparedImport prepared;
    prepared.resources.reserve(request.resources.size());
    prepared.entries.reserve(accounts);
    // Holds the names of this document only; names already in the snapshot are not compared here.
    std::unordered_set<std::string> names;
    for (std::size_t n = 1; n <= request.resources.size(); ++n) {
        const ResourceInput& input = request.resources[n - 1];
        auto name = validate_item_name(input.name);
        if (!name) return std::unexpected(at(texts::import_bad_name, n));
        if (!names.insert(*name).second) return std::unexpected(at(texts::import_repeated_name, n));
        // The object check comes first because required_fields_filled looks members up by name.
        if (!input.data.is_object() || !validate_resource_data(schema, input.data)) {
            return std::unexpected(at(texts::import_bad_data, n));
        }
        if (!required_fields_filled(schema, input.data)) return std::unexpected(at(texts::import_required_empty, n));
        Resource resource;
        resource.id = static_cast<std::int64_t>(n);
        resource.environment_id = place->environment_id;
        // The set above took its own copy, so the name can be moved out here.
        resource.name = std::move(*name);
        resource.template_id = request.template_id;
        resource.folder_id = place->folder_id;
        resource.data = input.data;
        prepared.resources.push_back(std::move(resource));
        if (auto added = prepare_accounts(input, n, static_cast<std::int64_t>(n), clock, prepared.entries); !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    return prepared;
}

boost::asio::awaitable<CommandResult> import_resource_document(SharedVaultStore state, std::string profile_id,
                                                               std::string request_json, ImportLimits limits) {
    // Measured in bytes before parsing, so an oversized text costs no parse. A text of exactly
    // 16777216 bytes still passes.
    if (request_json.size() > import_text_limit) co_return std::unexpected(invalid_import(texts::import_too_large));
    auto request = parse_import_request(request_json);
    if (!request) co_return std::unexpected(invalid_import(request.error()));
    using Road = std::variant<json::JsonValue, ApiSession>;
    // The kind of profile and the work that depends on it share one visit to the store, so the
    // profile cannot change kind in between. What comes out is either a finished local reply or a
    // session for the network calls, which are made after the visit ends.
    auto road = with_unlocked_store(state, [&](VaultStore& store) -> std::expected<Road, std::string> {
        if (is_local_profile(store, profile_id)) {
            auto receipt = import_resources_locally(store, profile_id, *request);
            if (!receipt) return std::unexpected(invalid_import(receipt.error()));
            return receipt_to_value(*receipt);
        }
        // Its errors are passed on as they are: prepare_remote_import has already put the prefix
        // on those that concern the document.
        auto session = prepare_remote_import(store, profile_id, *request, limits.session);
        if (!session) return std::unexpected(std::move(session.error()));
        return std::move(*session);
    });
    if (!road) co_return std::unexpected(std::move(road.error()));
    if (auto* local = std::get_if<json::JsonValue>(&*road)) co_return std::move(*local);
    co_return co_await import_remotely(std::move(state), std::move(profile_id), std::move(*request),
                                       std::move(std::get<ApiSession>(*road)), limits.call);
}

}  // namespace quorvane
