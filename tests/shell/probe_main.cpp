// The application as the shell tests run it: the real start-up and command table, the test page's
// files, and three commands through which the page talks to the test (a scenario name from
// QUORVANE_PROBE_SCENARIO, reports printed as JSON lines, and lines read from standard input).

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "lib.hpp"

namespace quorvane {
AssetTable probe_page_assets();
}

namespace {

using namespace quorvane;

std::expected<std::string, std::string> probe_scenario() {
    const char* scenario = std::getenv("QUORVANE_PROBE_SCENARIO");
    return std::string(scenario ? scenario : "idle");
}

std::expected<void, std::string> probe_report(JsonValue report) {
    std::string line = report.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return {};
}

std::expected<std::string, std::string> probe_next() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::unexpected(std::string("end of input"));
    return line;
}

std::vector<CommandRow> probe_commands() {
    std::vector<CommandRow> rows(command_table().begin(), command_table().end());
    rows.push_back(command("probe_scenario", Runs::sync, inject_nothing, probe_scenario));
    rows.push_back(command("probe_report", Runs::sync, inject_nothing, probe_report, arg<args::Json>("report")));
    rows.push_back(command("probe_next", Runs::async, inject_nothing, probe_next));
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<CommandRow> rows = probe_commands();
    return run({probe_page_assets(), rows}, argc, argv);
}
