/*
 * Gives an ApiError its message and its status, both read from the variant that holds its kind.
 */
#include "api/api_error.hpp"

#include "api/api_texts.hpp"
#include "common/text_pattern.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {

std::string ApiError::text() const {
    // One overload per alternative: std::visit does not compile if a kind is added to the variant
    // without its text here.
    struct Text {
        std::string operator()(const Api& e) const {
            return fill_text(sync_texts::server_returned, {std::to_string(e.status), e.message});
        }
        std::string operator()(const InvalidResponse& e) const {
            return fill_text(sync_texts::invalid_server_response, {e.detail});
        }
        std::string operator()(const NotJson& e) const {
            return fill_text(api_texts::not_json, {std::to_string(e.status)});
        }
        std::string operator()(const Network& e) const { return fill_text(sync_texts::network_error, {e.detail}); }
    };
    return std::visit(Text{}, kind);
}

// NotJson{500} gives 0, not 500, so a caller that switches on the result handles it in its default
// branch.
std::uint16_t ApiError::api_status() const {
    const auto* api = std::get_if<Api>(&kind);
    return api != nullptr ? api->status : 0;
}

std::string api_error_text(const ApiError& error) { return error.text(); }
std::string api_error_to_string(const ApiError& error) { return error.text(); }

}  // namespace quorvane
