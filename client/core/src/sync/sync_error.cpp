#include "sync/sync_error.hpp"

namespace quorvane {

std::string SyncError::text() const {
    struct Text {
        std::string operator()(const Http& e) const {
            return "server returned " + std::to_string(e.status) + ": " + e.message;
        }
        std::string operator()(const InvalidResponse& e) const { return "invalid server response: " + e.detail; }
        std::string operator()(const Network& e) const { return "network error: " + e.detail; }
        std::string operator()(const TlsError& e) const { return e.text(); }
    };
    return std::visit(Text{}, kind);
}

std::string sync_error_to_string(const SyncError& error) { return error.text(); }

}  // namespace quorvane
