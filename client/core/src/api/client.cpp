/*
 * Turns typed arguments into HTTP requests on projects, environments, folders, resources and
 * resource certificates. A function that sends a body packs its arguments into one of the structs
 * below, json_body writes that struct by its Record table, and send_untimed receives the method,
 * path and body. None of the functions is a coroutine: path and body are built during the call
 * itself, and the caller awaits the returned awaitable. Deletes pass through without_value, which
 * turns an ApiResult into an ApiDone. The structs are filled by position, so their declaration
 * order, not a function's parameter order, decides which value lands in which member.
 */
#include "api/client.hpp"

namespace quorvane {
namespace {

// Serves both creation and update, so a member added here goes out in both requests. Both members
// are strings: swapping them here without changing the two initializers would still compile and
// would send the name as the description.
struct ProjectBody {
    std::string description;
    std::string name;
};

struct NewEnvironmentBody {
    std::string dns;
    std::string name;
};

// Posted to the same path as NewEnvironmentBody; the two differ only in what goes with the name, a
// folder id here and dns there.
struct NewEnvironmentInFolderBody {
    std::string name;
    std::int64_t project_folder_id = 0;
};

// A rename uses the same method and path as the full update, but its body carries the name alone.
struct EnvironmentNameBody {
    std::string name;
};

// All five members are strings, so a reordering here that api_update_environment does not follow
// still compiles and sends values under the wrong names.
struct EnvironmentBody {
    std::string description;
    std::string dns;
    std::string hosts;
    std::string name;
    std::string url;
};

struct NewFolderBody {
    OptionalText icon_b64;
    std::string name;
    OptionalId parent_folder_id;
};

// Has no parent_folder_id, unlike NewFolderBody, so an update carries a folder's name and icon but
// no request to move it.
struct FolderBody {
    OptionalText icon_b64;
    std::string name;
};

// Also the first part of ResourceBody. A new member needs an entry in the Record below and a value
// at the same position in the initializers of both api_create_resource and api_update_resource.
struct NewResourceBody {
    json::JsonValue data;
    OptionalId folder_id;
    std::string icon_b64;
    bool is_auth_source = false;
    std::string name;
    OptionalId template_id;
};

// The creation body plus what only an update sends: the environment, which creation has in its
// path, and the update time the caller expects.
struct ResourceBody {
    NewResourceBody resource;
    OptionalId environment_id;
    OptionalText expected_updated_at;
};

struct CertificateBody {
    std::string cn;
    std::string not_after;
    std::string not_before;
    std::vector<std::string> san;
};

}  // namespace
}  // namespace quorvane

namespace quorvane::json {

// The strings in these tables are the names used in the JSON, so renaming a C++ member leaves the
// request as it was, while changing a string changes what the node receives. A member must be
// listed here to be sent.
template <>
struct Record<ProjectBody> {
    static constexpr std::string_view name = "ProjectBody";
    static constexpr auto members = std::tuple{
        field<&ProjectBody::description>("description"),
        field<&ProjectBody::name>("name"),
    };
};

template <>
struct Record<NewEnvironmentBody> {
    static constexpr std::string_view name = "NewEnvironmentBody";
    static constexpr auto members = std::tuple{
        field<&NewEnvironmentBody::dns>("dns"),
        field<&NewEnvironmentBody::name>("name"),
    };
};

template <>
struct Record<NewEnvironmentInFolderBody> {
    static constexpr std::string_view name = "NewEnvironmentInFolderBody";
    static constexpr auto members = std::tuple{
        field<&NewEnvironmentInFolderBody::name>("name"),
        field<&NewEnvironmentInFolderBody::project_folder_id>("project_folder_id"),
    };
};

template <>
struct Record<EnvironmentNameBody> {
    static constexpr std::string_view name = "EnvironmentNameBody";
    static constexpr auto members = std::tuple{
        field<&EnvironmentNameBody::name>("name"),
    };
};

template <>
struct Record<EnvironmentBody> {
    static constexpr std::string_view name = "EnvironmentBody";
    static constexpr auto members = std::tuple{
        field<&EnvironmentBody::description>("description"),
        field<&EnvironmentBody::dns>("dns"),
        field<&EnvironmentBody::hosts>("hosts"),
        field<&EnvironmentBody::name>("name"),
        field<&EnvironmentBody::url>("url"),
    };
};

template <>
struct Record<NewFolderBody> {
    static constexpr std::string_view name = "NewFolderBody";
    static constexpr auto members = std::tuple{
        field<&NewFolderBody::icon_b64>("icon_b64"),
        field<&NewFolderBody::name>("name"),
        field<&NewFolderBody::parent_folder_id>("parent_folder_id"),
    };
};

template <>
struct Record<FolderBody> {
    static constexpr std::string_view name = "FolderBody";
    static constexpr auto members = std::tuple{
        field<&FolderBody::icon_b64>("icon_b64"),
        field<&FolderBody::name>("name"),
    };
};

template <>
struct Record<NewResourceBody> {
    static constexpr std::string_view name = "NewResourceBody";
    static constexpr auto members = std::tuple{
        field<&NewResourceBody::data>("data"),         field<&NewResourceBody::folder_id>("folder_id"),
        field<&NewResourceBody::icon_b64>("icon_b64"), field<&NewResourceBody::is_auth_source>("is_auth_source"),
        field<&NewResourceBody::name>("name"),         field<&NewResourceBody::template_id>("template_id"),
    };
};

template <>
struct Record<ResourceBody> {
    static constexpr std::string_view name = "ResourceBody";
    // No JSON name is given for the embedded part: its members come from Record<NewResourceBody>,
    // which keeps their names in one place for creation and update.
    static constexpr auto members = std::tuple{
        embed<&ResourceBody::resource>(),
        field<&ResourceBody::environment_id>("environment_id"),
        field<&ResourceBody::expected_updated_at>("expected_updated_at"),
    };
};

template <>
struct Record<CertificateBody> {
    static constexpr std::string_view name = "CertificateBody";
    static constexpr auto members = std::tuple{
        field<&CertificateBody::cn>("cn"),
        field<&CertificateBody::not_after>("not_after"),
        field<&CertificateBody::not_before>("not_before"),
        field<&CertificateBody::san>("san"),
    };
};

}  // namespace quorvane::json

namespace quorvane {

namespace asio = boost::asio;

asio::awaitable<ApiResult> api_create_project(const ApiSession& session, const std::string& name,
                                              const std::string& description) {
    // The arguments cross over here: the parameters start with the name, the struct with the
    // description. A call with name "Shop" and description "Web" fills description with "Web" and
    // name with "Shop".
    return send_untimed(session, "POST", "/api/projects", json_body(ProjectBody{description, name}));
}

asio::awaitable<ApiResult> api_update_project(const ApiSession& session, std::int64_t project_id,
                                              const std::string& name, const std::string& description) {
    return send_untimed(session, "PUT", "/api/projects/" + path_id(project_id),
                        json_body(ProjectBody{description, name}));
}

asio::awaitable<ApiDone> api_delete_project(const ApiSession& session, std::int64_t project_id) {
    return without_value(send_untimed(session, "DELETE", "/api/projects/" + path_id(project_id)));
}

asio::awaitable<ApiResult> api_create_environment(const ApiSession& session, std::int64_t project_id,
                                                  const std::string& name, const std::string& dns) {
    return send_untimed(session, "POST", "/api/projects/" + path_id(project_id) + "/environments",
                        json_body(NewEnvironmentBody{dns, name}));
}

asio::awaitable<ApiResult> api_create_environment_in_folder(const ApiSession& session, std::int64_t project_id,
                                                            std::int64_t project_folder_id, const std::string& name) {
    // The project is in the path and the folder in the body: project 3 and folder 8 give POST
    // /api/projects/3/environments with project_folder_id 8.
    return send_untimed(session, "POST", "/api/projects/" + path_id(project_id) + "/environments",
                        json_body(NewEnvironmentInFolderBody{name, project_folder_id}));
}

asio::awaitable<ApiResult> api_rename_environment(const ApiSession& session, std::int64_t environment_id,
                                                  const std::string& name) {
    return send_untimed(session, "PUT", "/api/environments/" + path_id(environment_id),
                        json_body(EnvironmentNameBody{name}));
}

asio::awaitable<ApiResult> api_update_environment(const ApiSession& session, std::int64_t environment_id,
                                                  const std::string& name, const std::string& url,
                                                  const std::string& dns, const std::string& description,
                                                  const std::string& hosts) {
    // The body has all five texts whichever of them changed, so the caller must also supply the
    // ones it wants to keep.
    return send_untimed(session, "PUT", "/api/environments/" + path_id(environment_id),
                        json_body(EnvironmentBody{description, dns, hosts, name, url}));
}

asio::awaitable<ApiDone> api_delete_environment(const ApiSession& session, std::int64_t environment_id) {
    return without_value(send_untimed(session, "DELETE", "/api/environments/" + path_id(environment_id)));
}

asio::awaitable<ApiResult> api_create_folder(const ApiSession& session, std::int64_t environment_id,
                                             const std::string& name, OptionalId parent_folder_id,
                                             const OptionalText& icon) {
    // The environment goes in the path and the parent folder in the body: environment 4 and parent
    // 9 give POST /api/environments/4/folders with parent_folder_id 9.
    return send_untimed(session, "POST", "/api/environments/" + path_id(environment_id) + "/folders",
                        json_body(NewFolderBody{icon, name, parent_folder_id}));
}

asio::awaitable<ApiResult> api_update_folder(const ApiSession& session, std::int64_t folder_id, const std::string& name,
                                             const OptionalText& icon) {
    return send_untimed(session, "PUT", "/api/folders/" + path_id(folder_id), json_body(FolderBody{icon, name}));
}

asio::awaitable<ApiDone> api_delete_folder(const ApiSession& session, std::int64_t folder_id) {
    return without_value(send_untimed(session, "DELETE", "/api/folders/" + path_id(folder_id)));
}

asio::awaitable<ApiResult> api_create_resource(const ApiSession& session, std::int64_t environment_id,
                                               const std::string& name, OptionalId template_id, OptionalId folder_id,
                                               bool is_auth_source, json::JsonValue data, const std::string& icon) {
    // `data` is this function's own value, so moving it avoids a second copy of the field values.
    // folder_id and template_id have the same type and change places between the parameters and
    // the struct, where folder_id is second and template_id last; the compiler would not notice a
    // mix-up.
    NewResourceBody body{std::move(data), folder_id, icon, is_auth_source, name, template_id};
    return send_untimed(session, "POST", "/api/environments/" + path_id(environment_id) + "/resources",
                        json_body(body));
}

asio::awaitable<ApiResult> api_update_resource(const ApiSession& session, std::int64_t resource_id,
                                               const OptionalText& expected_updated_at, OptionalId environment_id,
                                               const std::string& name, OptionalId template_id, OptionalId folder_id,
                                               bool is_auth_source, json::JsonValue data, const std::string& icon) {
    // The inner braces fill the embedded NewResourceBody in the same order as api_create_resource
    // does; environment_id and expected_updated_at belong outside them. Here environment_id is a
    // third OptionalId, so its place matters as much as that of the other two.
    ResourceBody body{
        {std::move(data), folder_id, icon, is_auth_source, name, template_id}, environment_id, expected_updated_at};
    return send_untimed(session, "PUT", "/api/resources/" + path_id(resource_id), json_body(body));
}

asio::awaitable<ApiDone> api_delete_resource(const ApiSession& session, std::int64_t resource_id) {
    return without_value(send_untimed(session, "DELETE", "/api/resources/" + path_id(resource_id)));
}

asio::awaitable<ApiResult> api_put_resource_certificate(const ApiSession& session, std::int64_t resource_id,
                                                        const std::string& cn, const std::vector<std::string>& san,
                                                        const std::string& not_before, const std::string& not_after) {
    // CertificateBody holds not_after before not_before, the reverse of the parameters. Both are
    // strings, so a swap would compile and send a validity period with its ends exchanged.
    return send_untimed(session, "PUT", "/api/resources/" + path_id(resource_id) + "/certificate",
                        json_body(CertificateBody{cn, not_after, not_before, san}));
}

asio::awaitable<ApiDone> api_delete_resource_certificate(const ApiSession& session, std::int64_t resource_id) {
    // A certificate has no id of its own in these calls and is reached through its resource:
    // resource 12 gives /api/resources/12/certificate, the path api_put_resource_certificate uses
    // as well.
    return without_value(send_untimed(session, "DELETE", "/api/resources/" + path_id(resource_id) + "/certificate"));
}

}  // namespace quorvane
