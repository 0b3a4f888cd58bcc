// A wire trace read back for kolvar sim --replay.
#pragma once

#include <string>
#include <vector>

#include "sim/replay_scale.h"
#include "trace/trace_format.h"

namespace kolvar::app {

// The bytes of the records, for the replayed scale; events are the
// control's own and are left out.
std::vector<sim::WireRecord> WireRecordsOf(
    const std::vector<TraceRecord>& records);

// Reads and parses a trace file. Throws std::runtime_error naming the file
// and what is wrong with it (unreadable, too large, the first bad line).
std::vector<TraceRecord> ReadTraceFile(const std::string& path);

}  // namespace kolvar::app
