// What WebKit's web and network processes get from the shell's environment: the loader's search order. Read from
// the processes of a running application, and checked against the libraries of the machine the test runs on.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/probe_process.hpp"
#include "shell/x_session.hpp"
#include "support/command_output.hpp"
#include "support/sandbox.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using test::command_output;
using test::ProbeProcess;
using test::read_text_file;
using test::wait_until;

// The process `parent` started under this name (as /proc shows it: cut at 15 characters).
std::optional<pid_t> child_named(pid_t parent, const std::string& name) {
    for (const auto& process : test::running_processes()) {
        if (process.parent == parent && process.name == name) return process.pid;
    }
    return std::nullopt;
}

std::optional<std::string> environment_variable(pid_t pid, const std::string& name) {
    std::istringstream environment(read_text_file("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string entry; std::getline(environment, entry, '\0');) {
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// The system's libraries `program` loads (not the project's own, which the sanitizer build shares), in the
// loader's search order, as ldd lists them with `preload` named first (or nothing named). Each by its real path,
// once.
std::vector<std::string> load_order(const std::string& program, const std::string& preload) {
    const std::string named = preload.empty() ? "env -u LD_PRELOAD" : "env LD_PRELOAD='" + preload + "'";
    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const auto& line : split(command_output(named + " ldd '" + program + "'"), '\n')) {
        std::istringstream words(line);
        std::string first, arrow, target;
        words >> first >> arrow >> target;
        const std::string path = arrow == "=>" ? target : first;
        if (!path.starts_with("/")) continue;
        const std::string real = std::filesystem::canonical(path).string();
        if (real.starts_with(QUORVANE_BUILD_DIR "/")) continue;
        if (seen.insert(real).second) order.push_back(real);
    }
    return order;
}

// Each symbol with the first library of `order` that defines it for others: the one the loader binds it to. The
// absolute symbols that only name versions are left out, and versions are dropped from the names.
std::unordered_map<std::string, std::string> first_definers(const std::vector<std::string>& order) {
    std::string command = "nm -D --defined-only --print-file-name";
    for (const auto& library : order) command += " '" + library + "'";
    const std::string output = command_output(command);
    std::unordered_map<std::string, std::string> definers;
    definers.reserve(1 << 18);
    // Lines of "library:address type name[@version]".
    std::string_view rest = output;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto colon = line.find(':');
        const auto type_at = line.find(' ', colon) + 1;
        const auto name_at = line.find(' ', type_at) + 1;
        if (colon == std::string_view::npos || type_at == 0 || name_at == 0 || line[type_at] == 'A') continue;
        const std::string_view name = line.substr(name_at, line.find('@', name_at) - name_at);
        definers.try_emplace(std::string(name), line.substr(0, colon));
    }
    return definers;
}

// The libraries `preload` names are ones `program` loads anyway, and naming them first leaves every symbol bound
// to the library it was bound to: none defines a symbol that a library ahead of it in the program's own order
// defines too.
void expect_only_the_order_changes(const std::string& program, const std::string& preload) {
    SCOPED_TRACE(program);
    const auto own_order = load_order(program, "");
    const std::set<std::string> loaded_anyway(own_order.begin(), own_order.end());
    for (const auto& path : split(preload, ':'))
        EXPECT_TRUE(loaded_anyway.contains(std::filesystem::canonical(path).string())) << path;
    const auto moved = first_definers(load_order(program, preload));
    std::vector<std::string> rebound;
    for (const auto& [symbol, library] : first_definers(own_order)) {
        auto now = moved.find(symbol);
        if (now == moved.end() || now->second != library) rebound.push_back(symbol);
    }
    EXPECT_TRUE(rebound.empty()) << rebound.size() << " symbols change their library, the first: " << rebound[0];
}

// WebKit's web and network processes are told to look the stack's most-used libraries up first, by the names the
// build gives, in its order. Nothing is added to those processes and no symbol moves, there or among the system's
// libraries of the application, which the release build links with the same libraries first (the probe, linked
// like the application but in the libraries' own order, stands in for it).
TEST(WebKitEnvironment, WebKitsProcessesLookTheStacksLibrariesUpFirstWithEverySymbolWhereItWas) {
    test::Sandbox sandbox;
    test::XSession x;
    ASSERT_TRUE(x.connected());
    const auto log = sandbox.root() / "app.stderr";
    ProbeProcess app(QUORVANE_PROBE_BINARY,
                     {{"XDG_DATA_HOME", (sandbox.root() / "data").string()},
                      {"QUORVANE_PROBE_SCENARIO", "start"},
                      {"HOME", sandbox.root().string()}},
                     log);
    ASSERT_TRUE(app.report("start").is_object()) << read_text_file(log);
    const std::vector<std::string> names = split(QUORVANE_LOOKUP_FIRST_LIBRARIES, ' ');
    ASSERT_FALSE(names.empty());

    std::string preload;
    std::vector<std::string> programs;
    for (const std::string process : {"WebKitWebProces", "WebKitNetworkPr"}) {
        SCOPED_TRACE(process);
        std::optional<pid_t> child;
        ASSERT_TRUE(wait_until([&] { return (child = child_named(app.pid(), process)).has_value(); }));
        preload = environment_variable(*child, "LD_PRELOAD").value_or("");
        std::vector<std::string> named;
        for (const auto& path : split(preload, ':')) named.push_back(std::filesystem::path(path).filename());
        EXPECT_EQ(named, names);
        programs.push_back(std::filesystem::read_symlink("/proc/" + std::to_string(*child) + "/exe"));
    }
    programs.push_back(QUORVANE_PROBE_BINARY);
    for (const auto& program : programs) expect_only_the_order_changes(program, preload);
}

}  // namespace
}  // namespace quorvane
