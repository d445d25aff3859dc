#pragma once
// The project's parsed JSON value: objects keep their members ordered by name (byte order), a name
// repeated in one object keeps its last value, numbers are int64, uint64 (above the int64 range) or double.

#include <nlohmann/json.hpp>

namespace quorvane::json {

using JsonValue = nlohmann::json;

}  // namespace quorvane::json
