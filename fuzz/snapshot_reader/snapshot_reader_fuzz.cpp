// Fuzz target for the record reader: hostile text must give an error or a snapshot, never a crash or a
// hang, and every snapshot that reads must be written and read back unchanged. The fast pass is held to
// the exact reader: it never accepts what the exact reader refuses, what it accepts reads to the same
// value, and the reader's answer (value or error text, place and path) is the exact reader's.

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"

namespace {

template <class T>
void compare_with_exact_reader(std::string_view text, quorvane::json::ReadOptions options) {
    T fast{};
    bool fast_read = quorvane::json::read_text_fast(text, options, fast);
    auto exact = quorvane::json::read_text_exact<T>(text, options);
    if (fast_read && (!exact || !(*exact == fast))) std::abort();
    auto answer = quorvane::json::read_text<T>(text, options);
    if (answer.has_value() != exact.has_value()) std::abort();
    if (answer && !(*answer == *exact)) std::abort();
    if (!answer && (answer.error().text() != exact.error().text() || answer.error().path != exact.error().path)) {
        std::abort();
    }
}

void check_one(std::string_view text) {
    compare_with_exact_reader<quorvane::Snapshot>(text, {});
    compare_with_exact_reader<quorvane::json::JsonValue>(text, {.max_depth = 256});
    compare_with_exact_reader<std::map<std::string, std::optional<std::vector<std::uint16_t>>>>(text, {});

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
