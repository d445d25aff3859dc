/*
 * Holds the parts a node call is put together from: path segments, the request itself and the
 * dropping of a reply's value.
 */
#include "api/call_frame.hpp"

namespace quorvane {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string path_id(std::int64_t id) { return std::to_string(id); }

// Encoding goes byte by byte, so a multi-byte UTF-8 character becomes several escapes. For example
// "a/b" gives "a%2Fb": the slash is 0x2F, whose halves 2 and 15 pick '2' and 'F'.
std::expected<std::string, ApiError> path_text(std::string_view text) {
    // The URL parser removes these segments however their dots are written ("%2E" included).
    if (text == "." || text == "..") {
        return std::unexpected(ApiError::invalid_response("bad path segment: " + std::string(text)));
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte above 0x7F would be negative and the shift below would
        // index before the table.
        auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
    }
    return out;
}

boost::asio::awaitable<ApiResult> send_untimed(const ApiSession& session, std::string method, std::string path,
                                               std::optional<json::JsonValue> body) {
    return send_with_relogin(session, std::move(method), std::move(path), std::move(body));
}

// The awaitable is taken by value, so the coroutine owns the call while it waits; an error passes
// through unchanged.
boost::asio::awaitable<ApiDone> without_value(boost::asio::awaitable<ApiResult> call) {
    auto reply = co_await std::move(call);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return ApiDone{};
}

}  // namespace quorvane
