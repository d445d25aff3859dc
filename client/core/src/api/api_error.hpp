#pragma once
// The error of one call of the node's API, with the fixed texts that commands hand to the page.

#include "json/json_value.hpp"
#include "sync/sync_error.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace quorvane {

struct ApiError {
    struct Api {
        std::string message;
        std::uint16_t status = 0;
    };
    struct InvalidResponse {
        std::string detail;
    };
    struct NotJson {
        std::uint16_t status = 0;
    };
    struct Network {
        std::string detail;
    };
    std::variant<Api, InvalidResponse, NotJson, Network> kind;

    static ApiError api(std::uint16_t status, std::string message) { return {Api{std::move(message), status}}; }
    static ApiError invalid_response(std::string detail) { return {InvalidResponse{std::move(detail)}}; }
    static ApiError not_json(std::uint16_t status) { return {NotJson{status}}; }
    static ApiError network(std::string detail) { return {Network{std::move(detail)}}; }

    // "server returned 403: forbidden", "invalid server response: …", "server returned HTTP 500 instead of
    // JSON", "network error: …".
    std::string text() const;
    // The status of an Api error, else 0.
    std::uint16_t api_status() const;
};

std::string api_error_text(const ApiError& error);
std::string api_error_to_string(const ApiError& error);

}  // namespace quorvane
