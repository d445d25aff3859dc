/*
 * Saves and deletes generated passwords with timed requests; the save reads the reply as a vector
 * of records, while the delete hands the reply on unread.
 */
#include "api/client_generated_passwords.hpp"

namespace quorvane {

namespace asio = boost::asio;

asio::awaitable<ApiRecord<std::vector<GeneratedPassword>>> api_save_generated_passwords(
    const ApiSession& session, const NewGeneratedPasswords& passwords, CallLimits limits) {
    return as_record<std::vector<GeneratedPassword>>(
        send_timed(session, "POST", "/api/generated-passwords", json::write_value(passwords), limits),
        invalid_generated_password_response_text);
}

asio::awaitable<ApiResult> api_delete_generated_password(const ApiSession& session, std::int64_t item_id,
                                                         CallLimits limits) {
    // nullopt fills the body parameter, since this DELETE carries none and limits comes after it.
    return send_timed(session, "DELETE", "/api/generated-passwords/" + path_id(item_id), std::nullopt, limits);
}

}  // namespace quorvane
