#pragma once
// A connection just accepted: registered in the table of connections, then served on its socket's event
// loop, one request after the other, until it closes, the work behind a request run where its plan places
// it (on a worker of the loops' pools, or on the connection's own loop). The listener's accept loop holds
// it only that long; the HTTP reading and writing (Beast) live in http_connection.cpp alone.

#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "connection_table.hpp"
#include "event_loops.hpp"
#include "http_server.hpp"

namespace quorvane {

class Connection;

class AcceptedConnection {
public:
    AcceptedConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<const RequestPlanner> planner,
                       std::shared_ptr<ConnectionTable> table, const ConnectionLimits& limits, EventLoops& loops);

    // Registers the connection in the table, closing the oldest idle one if that makes room; false when
    // every one is busy.
    bool admit();
    // Serves the admitted connection on its own loop until it closes.
    void start();

private:
    std::shared_ptr<Connection> connection_;
};

}  // namespace quorvane
