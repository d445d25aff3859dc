// The application as the shell tests run it: the real start-up and command table, the test page's
// files, and a few commands of its own: a scenario name from QUORVANE_PROBE_SCENARIO, reports
// printed as JSON lines, lines read from standard input, and a body that runs a nested loop.

#include <glib.h>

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

// A synchronous body that runs a nested main loop for a while, as the save dialog does; calls
// handled meanwhile would see `nested_running` set.
bool nested_running = false;
int handled_calls = 0;

std::expected<void, std::string> probe_nested() {
    nested_running = true;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(
        500,
        +[](gpointer nested) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(nested));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    nested_running = false;
    return {};
}

std::expected<JsonValue, std::string> probe_order(std::int64_t id) {
    return JsonValue{{"id", id}, {"position", ++handled_calls}, {"during_nested", nested_running}};
}

// A text of the given number of repeats of a piece: `padding` ASCII letters, then two- and four-byte
// characters and characters the answer's JSON escapes. The page builds the same text and compares.
std::expected<std::string, std::string> probe_repeated_text(std::int64_t repeats, std::int64_t padding) {
    const std::string piece = std::string(static_cast<std::size_t>(padding), 'a') + "ключ \"q\"\\ 🔑\n";
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(repeats));
    for (std::int64_t i = 0; i < repeats; ++i) text += piece;
    return text;
}

// In place of the cached tree: a value of about 1.6 MB per profile whose revision probe_change_tree moves on.
std::int64_t tree_revision = 1;

std::expected<JsonValue, std::string> probe_tree(const std::string& profile_id) {
    JsonValue entries = JsonValue::array();
    for (int i = 0; i < 40000; ++i) entries.push_back({{"id", i}, {"name", "запись " + std::to_string(i)}});
    return JsonValue{{"profile", profile_id}, {"revision", tree_revision}, {"entries", std::move(entries)}};
}

std::expected<void, std::string> probe_change_tree() {
    ++tree_revision;
    return {};
}

std::vector<CommandRow> probe_commands() {
    std::vector<CommandRow> rows;
    for (const CommandRow& row : command_table())
        if (row.name != "get_tree") rows.push_back(row);
    rows.push_back(command("get_tree", Runs::sync, inject_nothing, probe_tree, arg<args::Text>("profileId")));
    rows.push_back(command("probe_change_tree", Runs::sync, inject_nothing, probe_change_tree));
    rows.push_back(command("probe_scenario", Runs::sync, inject_nothing, probe_scenario));
    rows.push_back(command("probe_report", Runs::sync, inject_nothing, probe_report, arg<args::Json>("report")));
    rows.push_back(command("probe_next", Runs::async, inject_nothing, probe_next));
    rows.push_back(command("probe_nested", Runs::sync, inject_nothing, probe_nested));
    rows.push_back(command("probe_order", Runs::sync, inject_nothing, probe_order, arg<args::Integer>("id")));
    rows.push_back(command("probe_repeated_text", Runs::sync, inject_nothing, probe_repeated_text,
                           arg<args::Integer>("repeats"), arg<args::Integer>("padding")));
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<CommandRow> rows = probe_commands();
    return run({probe_page_assets(), rows}, argc, argv);
}
