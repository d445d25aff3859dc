#pragma once
// The bridge's HTTP/1.1 side: a listener bound to 127.0.0.1 and one coroutine per connection, on event
// loops of the listener's own. The head of each request is read first and handed to a planner, which
// either answers at once (the body, if any, is then not read and the connection closes after the answer)
// or names the largest body it takes and the coroutine that answers once the body has been read. The I/O
// lives in http_server.cpp (the listener and its event loops) and http_connection.cpp (the requests of
// one connection) alone.
//
// Any local process can connect, so what a peer can hold is bounded (ConnectionLimits): the connections
// served at once, the time to send a request, to take its answer and to stay idle in between. The work
// behind a request (a coroutine that may wait for a node) has no time limit and is never cut.
//
// A connection's event loop serves every other connection of that loop too, so the work behind a request
// runs there only when it answers in microseconds; the rest runs on a worker of one of the listener's
// pools (WorkPlace), the loop only reading the request and writing its answer. A plan may first try its
// request on the loop (what is answered in microseconds when a condition holds, for instance a lookup
// from a view that is current) and leave it to its pool only when that does not answer. A request's work, its
// waits included, stays on the one worker it was given, whose stack is wiped after work that read a body
// or answered a secret, as the loop's is; the answers of one connection still go out in the order of its
// requests, each request read only once the one before has been answered.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// Field names and tokens compare without regard to ASCII case.
char lower_ascii(char c);
bool equals_ignoring_case(std::string_view a, std::string_view b);

struct HttpHead {
    std::string method;  // as sent, case kept
    std::string target;  // path and query as sent
    HttpFields fields;   // in the order sent
    // The value of the first Authorization field exactly as sent: only the blanks after the colon are
    // dropped (the parser would also drop trailing ones).
    std::optional<std::string> authorization;

    // The first field of that name (case-insensitive), as the parser gives it.
    std::optional<std::string_view> field(std::string_view name) const;
    // The target without its query.
    std::string_view path() const;
};

struct HttpAnswer {
    unsigned status = 200;
    HttpFields fields;  // written in this order; content-length follows for every status that has a body
    std::string body;
    bool wipe_after_send = false;  // the body holds a secret: it is wiped once written
    // Sent in place of `body` when set: a large text that many answers share, never a secret.
    std::shared_ptr<const std::string> shared_body;
    // What the answer was made from and may be the last hold on (a whole view of the store), let go on a
    // worker once the answer is written rather than on the connection's loop.
    std::shared_ptr<const void> made_from;

    std::string_view sent_body() const { return shared_body ? std::string_view(*shared_body) : body; }
};

// Why a body could not be read: over the route's limit, or another reason in the parser's words.
struct BodyFault {
    bool too_large = false;
    std::string reason;
};
using BodyRead = std::expected<std::string, BodyFault>;

// Where the work behind a routed request runs: on its connection's event loop (only what answers in
// microseconds), on the read pool (work that reads the store's committed versions or waits for a node,
// never for the store's writer), or on the write pool (work that may wait for the store's writer and its
// save): a pool of its own, so that writes queued behind each other's saves never hold every worker while
// reads wait.
enum class WorkPlace { connection_loop, read_pool, write_pool };

struct RequestPlan {
    std::optional<HttpAnswer> answer;  // answered without reading a body
    std::size_t body_limit = 0;
    std::function<boost::asio::awaitable<HttpAnswer>(BodyRead body)> respond;
    WorkPlace place = WorkPlace::connection_loop;  // where `respond` runs
    // When set, tried first on the connection's loop once the body is in: the answer when the request
    // can be answered there in microseconds (it then wipes the body), or none, and `respond` runs in
    // `place` with the body as read.
    std::function<std::optional<HttpAnswer>(BodyRead& body)> answer_on_loop;
};
using RequestPlanner = std::function<RequestPlan(const HttpHead& head)>;

struct ConnectionLimits {
    // Connections served at once. A new connection beyond it takes the place of the oldest idle one (no
    // routed request in progress; idle since its accept or its last routed answer); while every one has a
    // routed request in progress, new connections wait in the listen queue, unaccepted.
    std::size_t max_connections = 256;
    // From a request's first byte until its head and body are in; and again for writing its answer.
    std::chrono::milliseconds request_time = std::chrono::seconds(10);
    // From the accept or the last answer until the next request's first byte.
    std::chrono::milliseconds idle_time = std::chrono::seconds(30);
};

// The workers of the two pools, each a thread with an event loop of its own. A pool without workers
// leaves its requests' work on their connection's loop (as a benchmark's before-figure). One read worker:
// readers never wait for a save, and the reads that take milliseconds (a listing, the authenticators'
// codes, a lookup that copies the store) still keep off the loops.
struct WorkerPools {
    unsigned reads = 1;
    unsigned writes = 2;
};

class HttpListener {
public:
    // Binds 127.0.0.1 and `port` (0: any free port); the error text says why not.
    static std::expected<HttpListener, std::string> bind_loopback(const boost::asio::any_io_executor& executor,
                                                                  std::uint16_t port);

    HttpListener(HttpListener&&) noexcept;
    HttpListener& operator=(HttpListener&&) noexcept;
    ~HttpListener();

    std::uint16_t port() const;

    // Accepts connections until accepting fails for good; the result is that failure's text. The
    // connections are spread over `threads` event loops of the listener's own, each run by one thread, a
    // connection staying on one of them, and the work behind their requests runs where its plan places it;
    // the loops and the pools' workers stop with this coroutine, whether it returns or its frame is
    // destroyed with the executor's context.
    boost::asio::awaitable<std::string> serve(RequestPlanner planner, ConnectionLimits limits = {},
                                              unsigned threads = 4, WorkerPools pools = {});

    struct State;

private:
    explicit HttpListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvane
