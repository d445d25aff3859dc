#pragma once
// The node's calls that write the user's history of generated passwords: save one or more with an
// optional comment, and delete one. Both are timed calls (30 s in all). The history itself comes with the
// snapshot.
//
//   auto saved = co_await api_save_generated_passwords(session, {.passwords = {"a"}, .comment = std::nullopt});
//   // POST /api/generated-passwords {"comment":null,"passwords":["a"]}

#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/api_texts.hpp"
#include "api/timed_call.hpp"
#include "records/generated_passwords.hpp"

namespace quorvane {

inline constexpr std::string_view invalid_generated_password_response_text =
    api_texts::invalid_generated_password_response;

// The node's list in its order; a reply that is not an array of GeneratedPassword (an object, a 204's
// null) is "Invalid generated password response".
boost::asio::awaitable<ApiRecord<std::vector<GeneratedPassword>>> api_save_generated_passwords(
    const ApiSession& session, const NewGeneratedPasswords& passwords, CallLimits limits = {});
// The reply unchanged (null for a 204).
boost::asio::awaitable<ApiResult> api_delete_generated_password(const ApiSession& session, std::int64_t item_id,
                                                                CallLimits limits = {});

}  // namespace quorvane
