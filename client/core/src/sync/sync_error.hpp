#pragma once
// The error of sign-in and of the snapshot download, with its fixed texts.

#include "json/json_value.hpp"
#include "net/tls.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace quorvane {

struct SyncError {
    struct Http {
        std::uint16_t status = 0;
        std::string message;
    };
    struct InvalidResponse {
        std::string detail;
    };
    struct Network {
        std::string detail;
    };
    std::variant<Http, InvalidResponse, Network, TlsError> kind;

    static SyncError http(std::uint16_t status, std::string message) { return {Http{status, std::move(message)}}; }
    static SyncError invalid_response(std::string detail) { return {InvalidResponse{std::move(detail)}}; }
    static SyncError network(std::string detail) { return {Network{std::move(detail)}}; }
    static SyncError tls(TlsError error) { return {std::move(error)}; }

    // "server returned 401: bad", "invalid server response: …", "network error: …", or the TLS error's
    // own text.
    std::string text() const;
};

std::string sync_error_to_string(const SyncError& error);

// The message of a node's error reply: its member "error" when that is a string, else "unknown error".
std::string reply_error_message(const json::JsonValue& reply);

}  // namespace quorvane
