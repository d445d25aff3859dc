#pragma once
// A deterministic generator of realistic snapshots of a chosen size, for benchmarks and fuzz seeds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/snapshot.hpp"

namespace quorvane::bench {

// A snapshot whose compact text is about `target_bytes` long; the same size gives the same snapshot.
Snapshot generate_snapshot(std::size_t target_bytes, std::uint64_t seed = 1);

}  // namespace quorvane::bench
