#include "api/client_entries.hpp"

namespace quorvane {
namespace {

struct NewEntryBody {
    OptionalId auth_source_resource_id;
    std::string expires_at;
    std::string name;
    std::string note;
    std::string otp_secret;
    std::string password;
    OptionalId password_period_days;
    std::string username;
};

struct EntryBody {
    NewEntryBody entry;
    OptionalText expected_updated_at;
};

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

template <>
struct Record<NewEntryBody> {
    static constexpr std::string_view name = "NewEntryBody";
    static constexpr auto members = std::tuple{
        field<&NewEntryBody::auth_source_resource_id>("auth_source_resource_id"),
        field<&NewEntryBody::expires_at>("expires_at"),
        field<&NewEntryBody::name>("name"),
        field<&NewEntryBody::note>("note"),
        field<&NewEntryBody::otp_secret>("otp_secret"),
        field<&NewEntryBody::password>("password"),
        field<&NewEntryBody::password_period_days>("password_period_days"),
        field<&NewEntryBody::username>("username"),
    };
};

template <>
struct Record<EntryBody> {
    static constexpr std::string_view name = "EntryBody";
    static constexpr auto members = std::tuple{
        embed<&EntryBody::entry>(),
        field<&EntryBody::expected_updated_at>("expected_updated_at"),
    };
};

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
                                            const std::string& name, const std::string& username,
                                            const std::string& password, const std::string& otp_secret,
                                            const std::string& expires_at, OptionalId password_period_days,
                                            const std::string& note, OptionalId auth_source_resource_id) {
    NewEntryBody body{auth_source_resource_id, expires_at, name, note, otp_secret, password, password_period_days,
                      username};
    return send_untimed(session, "POST", "/api/resources/" + path_id(resource_id) + "/entries", json_body(body));
}

asio::awaitable<ApiResult> api_update_entry(const ApiSession& session, std::int64_t entry_id,
                                            const OptionalText& expected_updated_at, const std::string& name,
                                            const std::string& username, const std::string& password,
                                            const std::string& otp_secret, const std::string& expires_at,
                                            OptionalId password_period_days, const std::string& note,
                                            OptionalId auth_source_resource_id) {
    EntryBody body{
        {auth_source_resource_id, expires_at, name, note, otp_secret, password, password_period_days, username},
        expected_updated_at};
    return send_untimed(session, "PUT", "/api/entries/" + path_id(entry_id), json_body(body));
}

asio::awaitable<ApiDone> api_delete_entry(const ApiSession& session, std::int64_t entry_id) {
    return without_value(send_untimed(session, "DELETE", "/api/entries/" + path_id(entry_id)));
}

asio::awaitable<ApiResult> api_create_user(const ApiSession& session, const std::string& username,
                                           const std::string& password, const std::string& role) {
    return send_untimed(session, "POST", "/api/users", json_body(NewUserBody{password, role, username}));
}

asio::awaitable<ApiResult> api_set_user_role(const ApiSession& session, std::int64_t user_id,
                                             const std::string& role) {
    return send_untimed(session, "PUT", "/api/users/" + path_id(user_id) + "/role", json_body(RoleBody{role}));
}

asio::awaitable<ApiDone> api_set_user_password(const ApiSession& session, std::int64_t user_id,
                                               const std::string& password) {
    return without_value(
        send_untimed(session, "PUT", "/api/users/" + path_id(user_id) + "/password", json_body(PasswordBody{password})));
}

asio::awaitable<ApiDone> api_delete_user(const ApiSession& session, std::int64_t user_id) {
    return without_value(send_untimed(session, "DELETE", "/api/users/" + path_id(user_id)));
}

asio::awaitable<ApiResult> api_create_template(const ApiSession& session, const std::string& name,
                                               json::JsonValue schema_json, const std::string& instructions_md) {
    return send_untimed(session, "POST", "/api/templates",
                        json_body(TemplateBody{instructions_md, name, std::move(schema_json)}));
}

asio::awaitable<ApiResult> api_update_template(const ApiSession& session, std::int64_t template_id,
                                               const std::string& name, json::JsonValue schema_json,
                                               const std::string& instructions_md) {
    return send_untimed(session, "PUT", "/api/templates/" + path_id(template_id),
                        json_body(TemplateBody{instructions_md, name, std::move(schema_json)}));
}

asio::awaitable<ApiDone> api_delete_template(const ApiSession& session, std::int64_t template_id) {
    return without_value(send_untimed(session, "DELETE", "/api/templates/" + path_id(template_id)));
}

}  // namespace quorvane
