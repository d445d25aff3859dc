// GET /api/v1/status over 64 keep-alive connections on 127.0.0.1, from the bridge (a child process serving
// an unlocked vault on its four event loops) and from a plain epoll server answering the same bytes on as
// many threads (another child process): one client, the same load, rounds taken in turn, the median
// of each side and their ratio printed with the machine's load before and after.
//
//   status_bench [rounds=7] [requests_per_connection=2000]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "epoll_floor_server.hpp"
#include "load_average.hpp"
#include "served_bridge.hpp"
#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"

namespace {

using namespace quorvane;
using bench::Child;
using bench::fork_server;
using bench::load_average;
using bench::read_exactly;
using bench::stop;
using bench::write_exactly;
using Steady = std::chrono::steady_clock;

constexpr int connections = 64;
const int server_threads = static_cast<int>(BridgeEndpoint{}.threads);  // the bridge's event loops

// The reply as the server wrote it: status line, fields in order, blank line, body.
std::string reply_bytes(const test::RawReply& reply) {
    if (reply.status != 200) std::exit(1);
    std::string out = "HTTP/1.1 200 OK\r\n";
    for (const auto& [name, value] : reply.fields) out += name + ": " + value + "\r\n";
    return out + "\r\n" + reply.body;
}

// Requests per second of the load against the port; every reply checked against the expected one.
double requests_per_second(std::uint16_t port, const std::string& request, int per_connection,
                           const std::string& expected_body) {
    std::atomic<int> wrong = 0;
    std::vector<std::thread> clients;
    auto start = Steady::now();
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&] {
            test::BridgeClient client(port);
            for (int i = 0; i < per_connection; ++i) {
                if (client.exchange(request).body != expected_body) wrong.fetch_add(1);
            }
        });
    }
    for (auto& client : clients) client.join();
    double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    if (wrong.load() != 0) std::printf("%d replies differed\n", wrong.load());
    return connections * per_connection / seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 7;
    const int per_connection = argc > 2 ? std::stoi(argv[2]) : 2000;
    std::printf("load average at start: %s\n", load_average().c_str());

    Child bridge = fork_server([](int out) {
        static test::BridgeHarness harness;
        harness.seed(VaultData{});
        bench::tell_served_bridge(out, harness);
    });
    const bench::ServedBridge served = bench::read_served_bridge(bridge.pipe_in);
    const std::uint16_t bridge_port = served.port;
    const std::string& token = served.token;
    const std::string& bridge_folder = served.folder;
    const std::string request = test::request_text("GET", "/api/v1/status", {{"Authorization", "Bearer " + token}});

    test::RawReply sample;
    {
        test::BridgeClient client(bridge_port);
        sample = client.exchange(request);
    }
    const std::string answer = reply_bytes(sample);
    Child floor = fork_server([&](int out) {
        static bench::EpollFloorServer server(answer, server_threads);
        std::uint16_t port = server.port();
        write_exactly(out, &port, sizeof port);
    });
    std::uint16_t floor_port = 0;
    read_exactly(floor.pipe_in, &floor_port, sizeof floor_port);
    auto stop_servers = [&] {
        stop(bridge);
        std::error_code ignored;
        std::filesystem::remove_all(bridge_folder, ignored);
        stop(floor);
    };
    {
        test::BridgeClient client(floor_port);
        auto reply = client.exchange(request);
        if (reply.status != sample.status || reply.fields != sample.fields || reply.body != sample.body) {
            std::printf("the floor server's reply differs from the bridge's\n");
            stop_servers();
            return 1;
        }
    }

    std::vector<double> bridge_rates, floor_rates;
    for (int round = 0; round < rounds; ++round) {
        bridge_rates.push_back(requests_per_second(bridge_port, request, per_connection, sample.body));
        floor_rates.push_back(requests_per_second(floor_port, request, per_connection, sample.body));
    }
    stop_servers();

    std::printf(
        "GET /api/v1/status, %d keep-alive connections, %d requests a round, %d rounds in turn (%zu-byte reply)\n",
        connections, connections * per_connection, rounds, answer.size());
    for (int round = 0; round < rounds; ++round) {
        std::printf("  round %d: bridge %8.0f req/s   epoll floor %8.0f req/s\n", round + 1, bridge_rates[round],
                    floor_rates[round]);
    }
    double bridge_median = median(bridge_rates), floor_median = median(floor_rates);
    std::printf("median: bridge %.0f req/s, epoll floor %.0f req/s, ratio %.2f\n", bridge_median, floor_median,
                bridge_median / floor_median);
    std::printf("load average at end: %s\n", load_average().c_str());
    return 0;
}
