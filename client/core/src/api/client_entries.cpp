/*
 * Builds the path and JSON body for writes to entries, users and templates and hands them to
 * send_untimed. Entry bodies come from the caller's EntryFields; users and templates get small
 * private structs, whose Record specialisations name the JSON keys. The functions are plain ones
 * that return an awaitable, not coroutines, so path and body are put together at the call, before
 * anything is awaited. Deletes and the password change go through without_value, which turns an
 * ApiResult into an ApiDone.
 */
#include "api/client_entries.hpp"

namespace quorvane {
namespace {

// Filled by position further down, so the member order matters: with three strings in a row, a
// swapped password and username would still compile.
struct NewUserBody {
    std::string password;
    std::string role;
    std::string username;
};

struct RoleBody {
    std::string role;
};

struct PasswordBody {
    std::string password;
};

struct TemplateBody {
    std::string instructions_md;
    std::string name;
    json::JsonValue schema_json;
};

}  // namespace
}  // namespace quorvane

namespace quorvane::json {

// Has to come before the json_body call that would otherwise instantiate the primary template for
// NewUserBody. The string given to field is the JSON key, so a member can be renamed without
// changing the request.
template <>
struct Record<NewUserBody> {
    static constexpr std::string_view name = "NewUserBody";
    static constexpr auto members = std::tuple{
        field<&NewUserBody::password>("password"),
        field<&NewUserBody::role>("role"),
        field<&NewUserBody::username>("username"),
    };
};

template <>
struct Record<RoleBody> {
    static constexpr std::string_view name = "RoleBody";
    static constexpr auto members = std::tuple{field<&RoleBody::role>("role")};
};

template <>
struct Record<PasswordBody> {
    static constexpr std::string_view name = "PasswordBody";
    static constexpr auto members = std::tuple{field<&PasswordBody::password>("password")};
};

template <>
struct Record<TemplateBody> {
    static constexpr std::string_view name = "TemplateBody";
    static constexpr auto members = std::tuple{
        field<&TemplateBody::instructions_md>("instructions_md"),
        field<&TemplateBody::name>("name"),
        field<&TemplateBody::schema_json>("schema_json"),
    };
};

}  // namespace quorvane::json

namespace quorvane {

namespace asio = boost::asio;

asio::awaitable<ApiResult> api_create_entry(const ApiSession& session, std::int64_t resource_id,
                                            const EntryFields& fields) {
    return send_untimed(session, "POST", "/api/resources/" + path_id(resource_id) + "/entries", json_body(fields));
}

asio::awaitable<ApiResult> api_update_entry(const ApiSession& session, std::int64_t entry_id,
                                            const OptionalText& expected_updated_at, const EntryFields& fields) {
    // Uses write_value to hold a plain JsonValue, because one more key is added before sending.
    json::JsonValue body = json::write_value(fields);
    // Set on each call, also when the caller has no timestamp, and before the move below gives the
    // body away.
    body["expected_updated_at"] = json::write_value(expected_updated_at);
    return send_untimed(session, "PUT", "/api/entries/" + path_id(entry_id), std::move(body));
}

asio::awaitable<ApiDone> api_delete_entry(const ApiSession& session, std::int64_t entry_id) {
    return without_value(send_untimed(session, "DELETE", "/api/entries/" + path_id(entry_id)));
}

asio::awaitable<ApiResult> api_create_user(const ApiSession& session, const std::string& username,
                                           const std::string& password, const std::string& role) {
    // The signature has username, password, role, but the struct wants password, role, username.
    return send_untimed(session, "POST", "/api/users", json_body(NewUserBody{password, role, username}));
}

asio::awaitable<ApiResult> api_set_user_role(const ApiSession& session, std::int64_t user_id, const std::string& role) {
    return send_untimed(session, "PUT", "/api/users/" + path_id(user_id) + "/role", json_body(RoleBody{role}));
}

asio::awaitable<ApiDone> api_set_user_password(const ApiSession& session, std::int64_t user_id,
                                               const std::string& password) {
    return without_value(send_untimed(session, "PUT", "/api/users/" + path_id(user_id) + "/password",
                                      json_body(PasswordBody{password})));
}

asio::awaitable<ApiDone> api_delete_user(const ApiSession& session, std::int64_t user_id) {
    return without_value(send_untimed(session, "DELETE", "/api/users/" + path_id(user_id)));
}

asio::awaitable<ApiResult> api_create_template(const ApiSession& session, const std::string& name,
                                               json::JsonValue schema_json, const std::string& instructions_md) {
    // schema_json is a by-value parameter, so this move takes from the function's own object and
    // spares a second copy of the JSON.
    return send_untimed(session, "POST", "/api/templates",
                        json_body(TemplateBody{instructions_md, name, std::move(schema_json)}));
}

asio::awaitable<ApiResult> api_update_template(const ApiSession& session, std::int64_t template_id,
                                               const std::string& name, json::JsonValue schema_json,
                                               const std::string& instructions_md) {
    // Same body as on create: name, schema and instructions go together, and the id appears in the
    // path only.
    return send_untimed(session, "PUT", "/api/templates/" + path_id(template_id),
                        json_body(TemplateBody{instructions_md, name, std::move(schema_json)}));
}

asio::awaitable<ApiDone> api_delete_template(const ApiSession& session, std::int64_t template_id) {
    return without_value(send_untimed(session, "DELETE", "/api/templates/" + path_id(template_id)));
}

}  // namespace quorvane
