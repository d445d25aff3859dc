#include "records/snapshot.hpp"

namespace quorvane::json {

template struct Codec<Snapshot>;

}  // namespace quorvane::json

namespace quorvane {

std::expected<Snapshot, json::JsonError> decode_snapshot(std::string_view text, json::ReadOptions options) {
    return json::read_text<Snapshot>(text, options);
}

}  // namespace quorvane
