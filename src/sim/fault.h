// Named misbehaviours of the simulated scale, and how a reply goes out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/serial_timing.h"

namespace kolvar::sim {

enum class Fault {
  kNone,
  kSilent,    // reads the command, sends nothing, does not act on it
  kQuestion,  // answers LF "?" CR ETX and does not act on the command
  kGarbage,   // answers bytes that are no reply, and does not act on it
  kPieces,    // acts, and sends the reply in several writes with gaps
  kDrop,      // acts, sends the first half of the reply and hangs up
};

std::string_view FaultName(Fault fault);  // "none", "silent", ...
// Throws std::invalid_argument listing the names for an unknown one.
Fault FaultFromName(std::string_view name);
// Whether the scale acts on the command it is given under this fault.
bool FaultActs(Fault fault);

// Ends in CR ETX so a collection completes, but starts with no LF and holds
// no "?": the control must reject it on its form.
inline constexpr std::string_view kGarbage = "\x15#*%&\xFE\x7F!\r\x03";
inline constexpr std::chrono::milliseconds kPieceGap{40};

struct ReplyPiece {
  std::chrono::nanoseconds delay{0};  // waited before these bytes are written
  std::string bytes;
};

struct ReplyPlan {
  std::vector<ReplyPiece> pieces;  // none: nothing is sent
  bool hang_up = false;            // close the connection after the pieces
};

// What goes on the wire for a reply under a fault. With a serial timing each
// piece is held back by its own wire time, so bytes leave no faster than the
// line would carry them.
ReplyPlan PlanReply(Fault fault, const std::string& reply,
                    const std::optional<SerialTiming>& timing);

}  // namespace kolvar::sim
