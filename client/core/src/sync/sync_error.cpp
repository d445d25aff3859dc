/*
 * Words a SyncError as one line for the user and picks the message out of a node's JSON error
 * reply, falling back to a fixed text.
 */
#include "sync/sync_error.hpp"

#include "common/text_pattern.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {

std::string SyncError::text() const {
    // One overload for each alternative of kind. An alternative added to the variant needs its own
    // here, or the visit will not compile.
    struct Text {
        std::string operator()(const Http& e) const {
            return fill_text(sync_texts::server_returned, {std::to_string(e.status), e.message});
        }
        std::string operator()(const InvalidResponse& e) const {
            return fill_text(sync_texts::invalid_server_response, {e.detail});
        }
        std::string operator()(const Network& e) const { return fill_text(sync_texts::network_error, {e.detail}); }
        std::string operator()(const TlsError& e) const { return e.text(); }
    };
    return std::visit(Text{}, kind);
}

std::string sync_error_to_string(const SyncError& error) { return error.text(); }

std::string reply_error_message(const json::JsonValue& reply) {
    if (reply.is_object()) {
        auto error = reply.find("error");
        if (error != reply.end() && error->is_string()) return error->get<std::string>();
    }
    return "unknown error";
}

}  // namespace quorvane
