#pragma once
// The benchmark's peer: simdjson On-Demand reading the same text into the project's own record structs.
// Built in its own unit for the machine's vector instructions (simdjson picks its On-Demand kernel when
// compiled), so the peer runs as fast as simdjson can here.

#include <simdjson.h>

#include <memory>

#include "records/snapshot.hpp"

namespace quorvane::bench {

class SimdjsonSnapshotReader {
public:
    SimdjsonSnapshotReader();
    ~SimdjsonSnapshotReader();
    // Reads a whole snapshot; the text carries simdjson's padding. Null on success, else simdjson's message.
    const char* read(const simdjson::padded_string& text, Snapshot& out);
    // The kernel the On-Demand walk was compiled for ("haswell", "westmere", "fallback").
    static const char* on_demand_kind();

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace quorvane::bench
