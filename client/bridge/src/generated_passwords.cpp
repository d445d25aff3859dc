#include "generated_passwords.hpp"

#include <algorithm>
#include <optional>

#include "api/client_generated_passwords.hpp"
#include "bridge_texts.hpp"
#include "common/wipe.hpp"
#include "sync/site_session.hpp"

namespace quorvane::generated_passwords {

bool has_generated_password_length(std::string_view password) {
    // The text is well-formed UTF-8 (the reader checked it): every byte but a continuation starts a character.
    const auto characters = std::count_if(password.begin(), password.end(),
                                          [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; });
    return characters >= 4 && characters <= 256;
}

}  // namespace quorvane::generated_passwords

namespace quorvane {
namespace {

namespace asio = boost::asio;
using generated_passwords::SaveRequest;

// The session of the request's profile, once the request names the profile as stored.
std::expected<RemoteSession, BridgeError> checked_session(const BridgeState& state, const SaveRequest& request) {
    auto guard = read_bridge_store(state);
    if (!guard) return std::unexpected(guard.error());
    auto remote = open_remote_session(**guard, request.profile_id);
    if (!remote) return std::unexpected(BridgeError{BridgeError::Kind::NodeRequired});
    if (remote->profile.username != request.profile_username || remote->profile.server_url != request.server_url) {
        return std::unexpected(BridgeError{BridgeError::Kind::CredentialChanged});
    }
    return std::move(*remote);
}

}  // namespace

asio::awaitable<HttpAnswer> bridge_generated_password_handler(BridgeState state, SaveRequest request) {
    WipeOnExit wipe_password(request.password);
    if (!generated_passwords::has_generated_password_length(request.password)) {
        co_return bridge_error_response(BridgeError::bad_request(std::string(bridge_texts::check_update_input)));
    }
    auto remote = checked_session(state, request);
    if (!remote) co_return bridge_error_response(remote.error());

    // Moved in, not listed: a list's initializer would be a copy that nothing wipes.
    NewGeneratedPasswords body{.passwords = {}, .comment = std::nullopt};
    body.passwords.push_back(std::move(request.password));
    WipeOnExit wipe_body(body.passwords.front());
    auto saving = api_save_generated_passwords(remote->session, body);
    auto saved = co_await std::move(saving);
    if (!saved) co_return bridge_error_response(BridgeError{BridgeError::Kind::NodeRequired});
    for (auto& item : *saved) wipe_text_buffer(item.password);

    auto refreshing = refresh_contour_for_bridge(*remote, state.store);
    const bool synced = co_await std::move(refreshing);
    co_return json_answer(200, std::string("{\"cache_synced\":") + (synced ? "true" : "false") + ",\"saved\":true}");
}

}  // namespace quorvane
