#pragma once
// A raw HTTP/1.1 client on 127.0.0.1 for the bridge tests and benchmark: requests are written byte for byte
// as given (so tests can send what a browser would refuse to), replies are read as the server wrote them,
// header names and order included.
//
//   BridgeClient client(port);
//   auto reply = client.exchange(request_text("GET", "/api/v1/status", {{"Authorization", "Bearer " + token}}));
//   reply.status, reply.fields, reply.body, client.closed_by_server()

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RawReply {
    unsigned status = 0;
    HeaderList fields;  // as written, in order
    std::string body;

    std::optional<std::string> field(std::string_view name) const;
    std::vector<std::string> field_names() const;
};

// "METHOD target HTTP/1.1", Host, the given fields in order, Content-Length when there is a body.
std::string request_text(std::string_view method, std::string_view target, const HeaderList& fields,
                         std::string_view body = {});

class BridgeClient {
public:
    explicit BridgeClient(std::uint16_t port);
    // Takes its socket now and connects later (a test that exhausts descriptors keeps one for itself).
    BridgeClient();
    void connect(std::uint16_t port);
    // Before connecting: a small receive buffer, so that a reply not read soon stalls the server's write.
    void limit_receive_buffer(int bytes);
    ~BridgeClient();
    BridgeClient(const BridgeClient&) = delete;
    BridgeClient& operator=(const BridgeClient&) = delete;

    void send(std::string_view bytes);
    // One reply; a status of 0 when the connection closed first. A reply to HEAD has no body, whatever
    // its content-length says.
    RawReply read_reply(bool to_head_request = false);
    // Sends the request and reads its reply (one without body when the request is a HEAD).
    RawReply exchange(std::string_view request);
    // Whether the server has closed the connection (reads; waits while it stays open, up to the guard
    // time of 30 s, after which it is taken as open).
    bool closed_by_server();
    // The same, waiting at most `wait` for the close: false when the connection is still open then, or
    // when bytes came instead.
    bool closed_by_server_within(std::chrono::milliseconds wait);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvane::test
