// The wire trace's one line format, written and read back.
//
//   # kolvar wire trace 1
//   # started 2024-05-01T10:00:00.123Z
//   0.000000 sent "S\x0D"
//   0.001234 received "\x0AB@@\x0D\x03"
//   3.004512 event 4 "timeout"
//
// A line is the seconds since the trace started (six decimals, '.' always),
// what happened, and its data: the bytes sent to or received from the scale
// as one double-quoted literal (printable ASCII as it stands, \" and \\,
// every other byte \xHH), or the ScaleCommEvent code raised and its name.
// Lines starting with '#' are comments; "# kolvar wire trace" starts a
// session, whose times count from its own start.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolvar {

enum class TraceKind { kSent, kReceived, kEvent };

struct TraceRecord {
  // Counted from 1 by the session headers read; 0 before any header.
  int session = 0;
  double seconds = 0;
  TraceKind kind = TraceKind::kSent;
  std::string bytes;  // sent or received
  int16_t event = 0;  // an event's code
};

inline constexpr std::string_view kTraceSessionHeader = "# kolvar wire trace 1";

// The header lines of a session started at that time (with the newlines).
std::string TraceHeader(std::chrono::system_clock::time_point started);
// One line, without its newline; an event's name is EventName's.
std::string TraceLine(const TraceRecord& record);
// ISO 8601 in UTC with milliseconds: "2024-05-01T10:00:00.123Z".
std::string UtcTimeText(std::chrono::system_clock::time_point time);

// Every record of a whole trace, in order. Throws std::invalid_argument
// naming the first line that is no record ("line 7: ...").
std::vector<TraceRecord> ParseTrace(std::string_view text);

}  // namespace kolvar
