// Fuzz target for the record reader: hostile text must give an error or a snapshot, never a crash or a
// hang, and every snapshot that reads must be written and read back unchanged.

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"

namespace {

void check_one(std::string_view text) {
    auto snapshot = quorvane::decode_snapshot(text);
    if (snapshot) {
        std::string written = quorvane::json::write_text(*snapshot);
        auto again = quorvane::decode_snapshot(written);
        if (!again || !(*again == *snapshot) || quorvane::json::write_text(*again) != written) std::abort();
    }
    // The same bytes as a free value, and as the vault's deeper budget.
    auto value = quorvane::json::read_text<quorvane::json::JsonValue>(text, {.max_depth = 256});
    if (value) {
        std::string written = quorvane::json::write_value_text(*value);
        auto again = quorvane::json::read_text<quorvane::json::JsonValue>(written, {.max_depth = 256});
        if (!again || *again != *value) std::abort();
    }
}

}  // namespace

// One input on standard input per run (AFL++'s fork server starts the runs).
int main() {
    std::string input;
    char chunk[65536];
    for (ssize_t n; (n = read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(n));
    check_one(input);
    return 0;
}
