/*
 * Builds the requests for project folders, environment moves, entry secrets and grants, teams and
 * shares, and sends them through send_untimed. Results take three forms: as_record reads the reply
 * into a typed record, without_value drops it, and the other calls pass it on as JSON. The two
 * save calls choose between PUT and POST by whether an id is given. The share calls first build
 * their path with shares_path, which can fail on the kind text; they then return that error
 * through refused without calling send_untimed.
 */
#include "api/client_sharing.hpp"

namespace quorvane {
namespace {

struct ProjectFolderBody {
    std::string name;
    OptionalId parent_folder_id;
};

// move_to_root and project_folder_id must agree: true goes with an absent folder id, false with a
// present one. api_move_environment derives the first from the second to keep it so.
struct MoveEnvironmentBody {
    bool move_to_root = false;
    std::string name;
    OptionalId project_folder_id;
};

// The single key is present even without an expiry; its value is then null.
struct ExpiryBody {
    OptionalText expires_at;
};

struct AccessTeamBody {
    std::string name;
    std::string role;
};

struct NewScopeGrantBody {
    OptionalText expires_at;
    std::int64_t recipient_id = 0;
    std::string recipient_kind;
};

}  // namespace
}  // namespace quorvane

namespace quorvane::json {

// Like the specialisations after it, this must be declared before the json_body call that uses the
// struct. The quoted names are the JSON keys and do not follow a renamed member.
template <>
struct Record<ProjectFolderBody> {
    static constexpr std::string_view name = "ProjectFolderBody";
    static constexpr auto members = std::tuple{
        field<&ProjectFolderBody::name>("name"),
        field<&ProjectFolderBody::parent_folder_id>("parent_folder_id"),
    };
};

template <>
struct Record<MoveEnvironmentBody> {
    static constexpr std::string_view name = "MoveEnvironmentBody";
    static constexpr auto members = std::tuple{
        field<&MoveEnvironmentBody::move_to_root>("move_to_root"),
        field<&MoveEnvironmentBody::name>("name"),
        field<&MoveEnvironmentBody::project_folder_id>("project_folder_id"),
    };
};

template <>
struct Record<ExpiryBody> {
    static constexpr std::string_view name = "ExpiryBody";
    static constexpr auto members = std::tuple{field<&ExpiryBody::expires_at>("expires_at")};
};

template <>
struct Record<AccessTeamBody> {
    static constexpr std::string_view name = "AccessTeamBody";
    static constexpr auto members = std::tuple{
        field<&AccessTeamBody::name>("name"),
        field<&AccessTeamBody::role>("role"),
    };
};

template <>
struct Record<NewScopeGrantBody> {
    static constexpr std::string_view name = "NewScopeGrantBody";
    static constexpr auto members = std::tuple{
        field<&NewScopeGrantBody::expires_at>("expires_at"),
        field<&NewScopeGrantBody::recipient_id>("recipient_id"),
        field<&NewScopeGrantBody::recipient_kind>("recipient_kind"),
    };
};

}  // namespace quorvane::json

namespace quorvane {

namespace asio = boost::asio;

namespace {

// Shared by the PUT and the DELETE so that both address the same grant: entry 5 and user 9 give
// /api/entries/5/grants/9. Both parameters are std::int64_t, so a swapped pair would compile; the
// entry comes first.
std::string entry_grant_path(std::int64_t entry_id, std::int64_t user_id) {
    return "/api/entries/" + path_id(entry_id) + "/grants/" + path_id(user_id);
}

std::string team_path(std::int64_t team_id) { return "/api/teams/" + path_id(team_id); }

// "/api/shares/{kind}/{id}", the kind as one encoded segment.
std::expected<std::string, ApiError> shares_path(const std::string& kind, std::int64_t id) {
    // The kind is text from the caller, so it is encoded before it is joined: a "/" left as it is
    // would split it into two segments and change the route.
    auto segment = path_text(kind);
    // The encoder's own ApiError is moved out, so the caller learns why the kind was turned down.
    if (!segment) return std::unexpected(std::move(segment.error()));
    return "/api/shares/" + *segment + "/" + path_id(id);
}

}  // namespace

asio::awaitable<ApiResult> api_save_project_folder(const ApiSession& session, OptionalId project_folder_id,
                                                   std::int64_t project_id, OptionalId parent_folder_id,
                                                   const std::string& name) {
    // Built once for both branches, as only the verb and the path differ. With folder id 5 the
    // request is PUT /api/project-folders/5; without one, in project 3, it is POST
    // /api/projects/3/folders.
    auto body = json_body(ProjectFolderBody{name, parent_folder_id});
    if (project_folder_id) {
        return send_untimed(session, "PUT", "/api/project-folders/" + path_id(*project_folder_id), std::move(body));
    }
    return send_untimed(session, "POST", "/api/projects/" + path_id(project_id) + "/folders", std::move(body));
}

asio::awaitable<ApiDone> api_delete_project_folder(const ApiSession& session, std::int64_t project_folder_id) {
    return without_value(send_untimed(session, "DELETE", "/api/project-folders/" + path_id(project_folder_id)));
}

asio::awaitable<ApiResult> api_move_environment(const ApiSession& session, std::int64_t environment_id,
                                                const std::string& name, OptionalId project_folder_id) {
    // Filled by position. Without a folder id the body has move_to_root true and project_folder_id
    // null; with folder 4 it has false and 4.
    MoveEnvironmentBody body{!project_folder_id.has_value(), name, project_folder_id};
    return send_untimed(session, "PUT", "/api/environments/" + path_id(environment_id), json_body(body));
}

asio::awaitable<ApiRecord<EntrySecret>> api_entry_secret(const ApiSession& session, std::int64_t entry_id) {
    return as_record<EntrySecret>(send_untimed(session, "GET", "/api/entries/" + path_id(entry_id) + "/secret"));
}

asio::awaitable<ApiRecord<std::vector<EntryGrant>>> api_list_entry_grants(const ApiSession& session,
                                                                          std::int64_t entry_id) {
    return as_record<std::vector<EntryGrant>>(
        send_untimed(session, "GET", "/api/entries/" + path_id(entry_id) + "/grants"));
}

asio::awaitable<ApiRecord<EntryGrant>> api_put_entry_grant(const ApiSession& session, std::int64_t entry_id,
                                                           std::int64_t user_id, const OptionalText& expires_at) {
    return as_record<EntryGrant>(
        send_untimed(session, "PUT", entry_grant_path(entry_id, user_id), json_body(ExpiryBody{expires_at})));
}

asio::awaitable<ApiDone> api_delete_entry_grant(const ApiSession& session, std::int64_t entry_id,
                                                std::int64_t user_id) {
    return without_value(send_untimed(session, "DELETE", entry_grant_path(entry_id, user_id)));
}

asio::awaitable<ApiResult> api_resource_private_data(const ApiSession& session, std::int64_t resource_id) {
    return send_untimed(session, "GET", "/api/resources/" + path_id(resource_id) + "/private-data");
}

asio::awaitable<ApiRecord<std::vector<AccessTeam>>> api_list_access_teams(const ApiSession& session) {
    return as_record<std::vector<AccessTeam>>(send_untimed(session, "GET", "/api/teams"));
}

asio::awaitable<ApiRecord<AccessTeam>> api_save_access_team(const ApiSession& session, OptionalId team_id,
                                                            const std::string& name, const std::string& role) {
    auto body = json_body(AccessTeamBody{name, role});
    // Tests whether an id is present, not its value: a team id of 0 still means PUT, on
    // /api/teams/0. Both returns may move the body, since only one of them runs.
    if (team_id) return as_record<AccessTeam>(send_untimed(session, "PUT", team_path(*team_id), std::move(body)));
    return as_record<AccessTeam>(send_untimed(session, "POST", "/api/teams", std::move(body)));
}

asio::awaitable<ApiDone> api_delete_access_team(const ApiSession& session, std::int64_t team_id) {
    return without_value(send_untimed(session, "DELETE", team_path(team_id)));
}

asio::awaitable<ApiDone> api_set_access_team_user(const ApiSession& session, std::int64_t team_id, std::int64_t user_id,
                                                  bool include) {
    // The verb alone carries include; neither form passes a body. Team 3 and user 9 give
    // /api/teams/3/members/9 in both cases.
    return without_value(
        send_untimed(session, include ? "PUT" : "DELETE", team_path(team_id) + "/members/" + path_id(user_id)));
}

asio::awaitable<ApiRecord<std::vector<ShareRecipient>>> api_list_share_recipients(const ApiSession& session) {
    return as_record<std::vector<ShareRecipient>>(send_untimed(session, "GET", "/api/share-recipients"));
}

asio::awaitable<ApiRecord<std::vector<ScopeGrant>>> api_list_scope_grants(const ApiSession& session,
                                                                          const std::string& kind, std::int64_t id) {
    auto path = shares_path(kind, id);
    // refused wraps the error in the awaitable type this function returns, so the caller meets a
    // bad kind where it meets a failed request: in the awaited result.
    if (!path) return refused<std::vector<ScopeGrant>>(std::move(path.error()));
    return as_record<std::vector<ScopeGrant>>(send_untimed(session, "GET", std::move(*path)));
}

asio::awaitable<ApiRecord<ScopeGrant>> api_create_scope_grant(const ApiSession& session, const std::string& kind,
                                                              std::int64_t id, const std::string& recipient_kind,
                                                              std::int64_t recipient_id,
                                                              const OptionalText& expires_at) {
    auto path = shares_path(kind, id);
    if (!path) return refused<ScopeGrant>(std::move(path.error()));
    // Follows the struct's order, expiry first, not that of the parameters. recipient_kind travels
    // in the JSON body, so unlike kind it needs no path encoding.
    NewScopeGrantBody body{expires_at, recipient_id, recipient_kind};
    return as_record<ScopeGrant>(send_untimed(session, "POST", std::move(*path), json_body(body)));
}

asio::awaitable<ApiDone> api_delete_scope_grant(const ApiSession& session, const std::string& kind, std::int64_t id,
                                                std::int64_t grant_id) {
    auto path = shares_path(kind, id);
    // The function completes with ApiDone, so the refusal goes through without_value just as the
    // real request does.
    if (!path) return without_value(refused(std::move(path.error())));
    // The grant id is added to the object's own path: kind "project", id 7 and grant 12 give
    // /api/shares/project/7/12.
    return without_value(send_untimed(session, "DELETE", *path + "/" + path_id(grant_id)));
}

}  // namespace quorvane
