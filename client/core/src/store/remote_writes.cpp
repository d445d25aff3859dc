/*
 * Carries the store's write commands to the node. write_remotely opens the session, hands it to
 * the given call and passes a successful reply on to finish_remote_write; a failure at either
 * earlier step ends the command before that refresh. The send functions serve as such calls: they
 * choose the node request, in the saves mostly by whether an id is present (update) or not
 * (create). Two small adapters turn the outcomes into command results, one passing the reply on
 * and the other giving a fixed answer.
 */
#include "store/remote_writes.hpp"

#include "api/client.hpp"
#include "api/client_entries.hpp"
#include "api/client_sharing.hpp"
#include "api/client_team.hpp"
#include "common/text_pattern.hpp"
#include "store/remote_session.hpp"
#include "store/store_texts.hpp"
#include "store/write_result.hpp"

namespace quorvane {
namespace {

using boost::asio::awaitable;

std::unexpected<std::string> refusal(std::string_view text) { return std::unexpected(std::string(text)); }

json::JsonValue saved_reply() { return json::JsonValue{{"saved", true}}; }

// The call's reply, or its error's text.
awaitable<CommandResult> reply_of(awaitable<ApiResult> call) {
    // An awaitable can only be moved and is awaited once, so the call is used up here.
    auto reply = co_await std::move(call);
    if (!reply) co_return fail_with(reply.error());
    co_return std::move(*reply);
}

// `answer` once the call succeeded; the node's reply is dropped.
awaitable<CommandResult> answer_after(awaitable<ApiDone> call, json::JsonValue answer) {
    auto done = co_await std::move(call);
    if (!done) co_return fail_with(done.error());
    co_return std::move(answer);
}

// Built through ApiError, so that a kind refused here reads like a 400 answer from the node
// although nothing was sent.
std::string unknown_kind_text(const std::string& kind) {
    return ApiError::api(400, fill_text(store_texts::unknown_tree_kind, {kind})).text();
}

awaitable<CommandResult> send_environment_save(const ApiSession& session, const TreeItemSave& request) {
    if (request.item_id) {
        // Either a target folder or the root flag chooses the move, which carries the new name
        // too; otherwise a plain rename leaves the folder alone. Folder 7 moves the environment
        // into 7, and the flag without a folder sends an empty folder id. With both given the
        // folder is what is sent, since the flag only chooses the call.
        if (request.parent_folder_id || request.move_to_root.value_or(false)) {
            co_return co_await reply_of(
                api_move_environment(session, *request.item_id, request.name, request.parent_folder_id));
        }
        co_return co_await reply_of(api_rename_environment(session, *request.item_id, request.name));
    }
    // For an environment the parent is its project. Only creation needs it; the updates above go
    // by the item's own id.
    if (!request.parent_id) co_return refusal(store_texts::project_id_required);
    if (request.parent_folder_id) {
        co_return co_await reply_of(
            api_create_environment_in_folder(session, *request.parent_id, *request.parent_folder_id, request.name));
    }
    // A new environment starts with an empty DNS value; the local stays in the frame until the
    // awaited call ends.
    const std::string no_dns;
    co_return co_await reply_of(api_create_environment(session, *request.parent_id, request.name, no_dns));
}

// For a folder the parent is its environment. An update sends only name and icon, so neither the
// environment nor the parent folder of an existing folder is passed on; both go to the node only
// at creation.
awaitable<CommandResult> send_folder_save(const ApiSession& session, const TreeItemSave& request) {
    if (request.item_id)
        co_return co_await reply_of(api_update_folder(session, *request.item_id, request.name, request.icon_b64));
    if (!request.parent_id) co_return refusal(store_texts::environment_id_required);
    co_return co_await reply_of(
        api_create_folder(session, *request.parent_id, request.name, request.parent_folder_id, request.icon_b64));
}

}  // namespace

// The parameters are taken by value because a coroutine may be suspended after its caller's own
// variables are gone.
awaitable<CommandResult> write_remotely(SharedVaultStore state, std::string profile_id, SessionLimits limits,
                                        RemoteCall call) {
    auto session = open_profile_session(state, profile_id, limits);
    if (!session) co_return std::unexpected(std::move(session.error()));
    // The call gets the session by reference, and a lambda's captures live in its function object.
    // Both sit in this frame and the call is awaited to its end here, so they outlive it.
    auto reply = co_await call(*session);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    // The session is still needed for the refresh, so it is lent and not moved; the state and the
    // profile id are used for the last time and can be moved.
    co_return co_await finish_remote_write(std::move(state), std::move(profile_id), *session, std::move(*reply));
}

awaitable<CommandResult> send_tree_save(const ApiSession& session, const TreeItemSave& request) {
    const std::string& kind = request.kind;
    if (kind == "project") {
        // A missing description is sent as an empty text, for an update as well as for a new
        // project.
        const std::string description = request.description.value_or(std::string());
        if (request.item_id) {
            co_return co_await reply_of(api_update_project(session, *request.item_id, request.name, description));
        }
        co_return co_await reply_of(api_create_project(session, request.name, description));
    }
    if (kind == "environment") co_return co_await send_environment_save(session, request);
    if (kind == "project_folder") {
        // Unlike the other kinds, a project folder needs its project even when it already exists:
        // one node call serves both cases and takes the item id as an optional value.
        if (!request.parent_id) co_return refusal(store_texts::project_id_required);
        co_return co_await reply_of(api_save_project_folder(session, request.item_id, *request.parent_id,
                                                            request.parent_folder_id, request.name));
    }
    if (kind == "folder") co_return co_await send_folder_save(session, request);
    co_return std::unexpected(unknown_kind_text(kind));
}

// Accepts "resource" besides the four kinds of send_tree_save, as resources are saved through
// send_resource_save but deleted here.
awaitable<CommandResult> send_tree_delete(const ApiSession& session, const std::string& kind, std::int64_t id) {
    const json::JsonValue deleted{{"deleted", true}};
    if (kind == "project") co_return co_await answer_after(api_delete_project(session, id), deleted);
    if (kind == "environment") co_return co_await answer_after(api_delete_environment(session, id), deleted);
    if (kind == "folder") co_return co_await answer_after(api_delete_folder(session, id), deleted);
    if (kind == "project_folder") co_return co_await answer_after(api_delete_project_folder(session, id), deleted);
    if (kind == "resource") co_return co_await answer_after(api_delete_resource(session, id), deleted);
    co_return std::unexpected(unknown_kind_text(kind));
}

awaitable<CommandResult> send_entry_save(const ApiSession& session, std::int64_t resource_id,
                                         std::optional<std::int64_t> entry_id,
                                         const std::optional<std::string>& expected_updated_at,
                                         const EntryFields& fields) {
    // The expected update time goes along only with an update; for a new entry it is ignored.
    if (entry_id) co_return co_await reply_of(api_update_entry(session, *entry_id, expected_updated_at, fields));
    co_return co_await reply_of(api_create_entry(session, resource_id, fields));
}

awaitable<CommandResult> send_entry_delete(const ApiSession& session, std::int64_t entry_id) {
    co_return co_await answer_after(api_delete_entry(session, entry_id), saved_reply());
}

awaitable<CommandResult> send_resource_save(const ApiSession& session, std::optional<std::int64_t> resource_id,
                                            const std::optional<std::string>& expected_updated_at,
                                            std::optional<std::int64_t> environment_id, const ResourceFields& fields) {
    const OptionalId template_id = fields.template_id;
    if (resource_id) {
        co_return co_await reply_of(api_update_resource(session, *resource_id, expected_updated_at, environment_id,
                                                        fields.name, template_id, fields.folder_id,
                                                        fields.is_auth_source, fields.data, fields.icon_b64));
    }
    // Checked only for a new resource: the update above passes the environment on as an optional
    // value, so it may be empty there.
    if (!environment_id) co_return refusal(store_texts::environment_id_required);
    co_return co_await reply_of(api_create_resource(session, *environment_id, fields.name, template_id,
                                                    fields.folder_id, fields.is_auth_source, fields.data,
                                                    fields.icon_b64));
}

awaitable<CommandResult> send_environment_details(const ApiSession& session, std::int64_t environment_id,
                                                  const std::string& name, const EnvironmentDetails& details) {
    // The name and all the details travel in one request, so they succeed or fail as one call.
    auto reply = co_await api_update_environment(session, environment_id, name, details.url, details.dns,
                                                 details.description, details.hosts);
    if (!reply) co_return fail_with(reply.error());
    co_return saved_reply();
}

awaitable<CommandResult> send_certificate_save(const ApiSession& session, std::int64_t resource_id,
                                               const CertificateFields& facts) {
    co_return co_await reply_of(api_put_resource_certificate(session, resource_id, facts.common_name, facts.dns_names,
                                                             facts.not_before, facts.not_after));
}

awaitable<CommandResult> send_certificate_delete(const ApiSession& session, std::int64_t resource_id) {
    co_return co_await answer_after(api_delete_resource_certificate(session, resource_id), saved_reply());
}

// An update makes up to two separate calls, and the first failure ends it. If the role is taken
// and the password then fails, the role stays changed on the node and the answer is the password's
// error. With neither given, nothing is sent and the answer is still the saved one.
awaitable<CommandResult> send_user_save(const ApiSession& session, const UserSave& request) {
    if (request.user_id) {
        if (request.role) {
            auto changed = co_await api_set_user_role(session, *request.user_id, *request.role);
            if (!changed) co_return fail_with(changed.error());
        }
        if (request.password) {
            auto changed = co_await api_set_user_password(session, *request.user_id, *request.password);
            if (!changed) co_return fail_with(changed.error());
        }
        co_return saved_reply();
    }
    // Both checks come before the call, so an incomplete new user never reaches the node. When
    // both values are missing, the password's text is the one answered.
    if (!request.password) co_return refusal(store_texts::user_password_required);
    if (!request.role) co_return refusal(store_texts::user_role_required);
    auto created = co_await api_create_user(session, request.username, *request.password, *request.role);
    if (!created) co_return fail_with(created.error());
    co_return saved_reply();
}

awaitable<CommandResult> send_user_delete(const ApiSession& session, std::int64_t user_id) {
    co_return co_await answer_after(api_delete_user(session, user_id), saved_reply());
}

awaitable<CommandResult> send_template_save(const ApiSession& session, std::optional<std::int64_t> template_id,
                                            const std::string& name, const json::JsonValue& schema,
                                            const std::string& instructions) {
    // Both roads send the same whole form of name, schema and instructions; the id alone makes it
    // an update.
    if (template_id)
        co_return co_await reply_of(api_update_template(session, *template_id, name, schema, instructions));
    co_return co_await reply_of(api_create_template(session, name, schema, instructions));
}

awaitable<CommandResult> send_template_delete(const ApiSession& session, std::int64_t template_id) {
    co_return co_await answer_after(api_delete_template(session, template_id), saved_reply());
}

awaitable<CommandResult> send_member_save(const ApiSession& session, std::optional<std::int64_t> member_id,
                                          std::int64_t project_id, const MemberFields& fields) {
    if (member_id) {
        co_return co_await reply_of(
            api_update_member(session, *member_id, fields.name, fields.role, fields.email, fields.telegram));
    }
    co_return co_await reply_of(
        api_create_member(session, project_id, fields.name, fields.role, fields.email, fields.telegram));
}

// Like the other deletes outside the tree, it answers with the saved reply, while send_tree_delete
// answers "deleted"; a caller that reads the answer must know which road was taken.
awaitable<CommandResult> send_member_delete(const ApiSession& session, std::int64_t member_id) {
    co_return co_await answer_after(api_delete_member(session, member_id), saved_reply());
}

}  // namespace quorvane
