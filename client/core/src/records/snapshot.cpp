/*
 * Decodes a node's reply text into a Snapshot through its Record mapping.
 */
#include "records/snapshot.hpp"

namespace quorvane {

std::expected<Snapshot, json::JsonError> decode_snapshot(std::string_view text, json::ReadOptions options) {
    return json::read_text<Snapshot>(text, options);
}

}  // namespace quorvane
