/*
 * Speaks HTTP/1.1 over one blocking loopback socket. Received bytes gather in a shared buffer; a
 * reply is cut from its front, and what follows stays there for the next read or for the check
 * whether the server has closed. The socket must be connected before anything is sent or read.
 * Failed sends and receives do not throw but show up as empty or short replies.
 */
#include "support/bridge_client.hpp"

#include "bridge/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace quorvane::test {

// The first match wins, so a repeated field shows only its earliest value here; `fields` still
// holds them all.
std::optional<std::string> RawReply::field(std::string_view name) const {
    for (const auto& [field_name, value] : fields) {
        if (equals_ignoring_case(field_name, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> RawReply::field_names() const {
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.first);
    return names;
}

std::string request_text(std::string_view method, std::string_view target, const HeaderList& fields,
                         std::string_view body) {
    std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
    // A POST with an empty body still announces "Content-Length: 0"; other methods without a body
    // leave the field out.
    if (!body.empty() || method == "POST") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

struct BridgeClient::State {
    int fd = -1;
    // Received but not yet handed out; it may hold the start of a later reply.
    std::string pending;
    bool timed_out = false;  // the last read ended at the guard time, not at the end of the stream

    ~State() {
        if (fd >= 0) ::close(fd);
    }

    // Reads more into pending; false at the end of the stream (or after the guard time: `timed_out`).
    bool read_more() {
        std::array<char, 16 * 1024> chunk;
        ssize_t count;
        do {
            count = ::recv(fd, chunk.data(), chunk.size(), 0);
        } while (count < 0 && errno == EINTR);
        // An expired SO_RCVTIMEO reports EAGAIN or EWOULDBLOCK. errno counts only when recv
        // failed, hence the test on count first. Other errors, such as a reset, leave the flag
        // false and so pass for a close.
        timed_out = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (count <= 0) return false;
        pending.append(chunk.data(), static_cast<std::size_t>(count));
        return true;
    }
};

BridgeClient::BridgeClient() : state_(std::make_unique<State>()) {
    state_->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state_->fd < 0) throw std::runtime_error("cannot make a socket");
}

BridgeClient::BridgeClient(std::uint16_t port) : BridgeClient() { connect(port); }

// The window scale is settled in the TCP handshake, which is why the size has to be set before
// connect.
void BridgeClient::limit_receive_buffer(int bytes) {
    ::setsockopt(state_->fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void BridgeClient::connect(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(state_->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    int on = 1;
    ::setsockopt(state_->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A guard against a hung test, never an assertion: a reply that never comes reads as a closed connection.
    timeval limit{30, 0};
    ::setsockopt(state_->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

BridgeClient::~BridgeClient() = default;

void BridgeClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, so the loop goes on with the rest.
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        ssize_t sent = ::send(state_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // A failed send is not reported; the caller learns of it from the reply it then reads.
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

RawReply BridgeClient::read_reply(bool to_head_request) {
    RawReply reply;
    std::size_t head_end;
    // Each round searches the whole buffer again, so a blank line split between two receives is
    // still found.
    while ((head_end = state_->pending.find("\r\n\r\n")) == std::string::npos) {
        if (!state_->read_more()) return reply;
    }
    // Keeps the CRLF of the last field line, so every line in the loop below ends in one. For
    // "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", head_end is 21 and head has 23 bytes; the field line runs
    // from 17 to 21, and `at` becomes 23, which ends the loop.
    std::string_view head(state_->pending.data(), head_end + 2);
    std::size_t line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    if (!status_line.starts_with("HTTP/1.1 ")) return reply;  // misread: status 0
    // "HTTP/1.1 " takes 9 characters, so the three status digits start at index 9.
    reply.status = static_cast<unsigned>(std::stoul(std::string(status_line.substr(9, 3))));
    std::size_t at = line_end + 2;
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        std::string_view line = head.substr(at, end - at);
        std::size_t colon = line.find(':');
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        reply.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        at = end + 2;
    }
    // Only content-length gives a body. Without it the body is empty and any bytes after the head
    // stay in pending.
    std::size_t length = 0;
    if (auto text = reply.field("content-length"); text && !to_head_request) length = std::stoul(*text);
    state_->pending.erase(0, head_end + 4);
    // If the stream ends early, the reply keeps its status and fields with a body shorter than
    // announced.
    while (state_->pending.size() < length) {
        if (!state_->read_more()) break;
    }
    reply.body = state_->pending.substr(0, length);
    state_->pending.erase(0, reply.body.size());
    return reply;
}

RawReply BridgeClient::exchange(std::string_view request) {
    send(request);
    return read_reply(request.starts_with("HEAD "));
}

bool BridgeClient::closed_by_server() {
    // Unread bytes mean the server sent something more, which counts as not closed.
    if (!state_->pending.empty()) return false;
    return !state_->read_more() && !state_->timed_out;
}

bool BridgeClient::closed_by_server_within(std::chrono::milliseconds wait) {
    if (!state_->pending.empty()) return false;
    pollfd readable{state_->fd, POLLIN, 0};
    // poll also reports the end of the stream as readable, so the read that follows returns at
    // once, either with bytes or with the close.
    if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0) return false;
    return !state_->read_more() && !state_->timed_out;
}

}  // namespace quorvane::test
