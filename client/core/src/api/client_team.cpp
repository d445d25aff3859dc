/*
 * Creates, updates and deletes team members through send_untimed. Create and update send the same
 * MemberBody and differ in verb and path; delete sends no body and drops the reply through
 * without_value.
 */
#include "api/client_team.hpp"

namespace quorvane {
namespace {

// Four strings filled by position, so a wrong order would compile and put values under the wrong
// keys.
struct MemberBody {
    std::string email;
    std::string name;
    std::string role;
    std::string telegram;
};

}  // namespace
}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<MemberBody> {
    static constexpr std::string_view name = "MemberBody";
    static constexpr auto members = std::tuple{
        field<&MemberBody::email>("email"),
        field<&MemberBody::name>("name"),
        field<&MemberBody::role>("role"),
        field<&MemberBody::telegram>("telegram"),
    };
};

}  // namespace quorvane::json

namespace quorvane {

namespace asio = boost::asio;

asio::awaitable<ApiResult> api_create_member(const ApiSession& session, std::int64_t project_id,
                                             const std::string& name, const std::string& role, const std::string& email,
                                             const std::string& telegram) {
    // The parameters run name, role, email, telegram, but the struct starts with email. Project 3
    // gives POST /api/projects/3/members.
    return send_untimed(session, "POST", "/api/projects/" + path_id(project_id) + "/members",
                        json_body(MemberBody{email, name, role, telegram}));
}

asio::awaitable<ApiResult> api_update_member(const ApiSession& session, std::int64_t member_id, const std::string& name,
                                             const std::string& role, const std::string& email,
                                             const std::string& telegram) {
    // The path holds the member id alone; the project is not part of an update.
    return send_untimed(session, "PUT", "/api/members/" + path_id(member_id),
                        json_body(MemberBody{email, name, role, telegram}));
}

asio::awaitable<ApiDone> api_delete_member(const ApiSession& session, std::int64_t member_id) {
    return without_value(send_untimed(session, "DELETE", "/api/members/" + path_id(member_id)));
}

}  // namespace quorvane
