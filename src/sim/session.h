// One connection of a transport: commands in, replies out.
#pragma once

#include <string>

#include "sim/descriptors.h"
#include "sim/responder.h"

namespace kolvar::sim {

enum class SessionEnd {
  kPeerClosed,  // the other side closed, or the descriptor failed
  kHungUp,      // the drop fault hangs up mid-reply
  kStopped,     // the transport is stopping
};

struct SessionResult {
  SessionEnd end = SessionEnd::kPeerClosed;
  std::string detail;  // the system's reason when the descriptor failed
};

// Answers the commands read from a connected, non-blocking descriptor until
// the connection ends. Waits and delays end at once on the wake-up.
SessionResult ServeConnection(Responder& scale, int fd, const WakePipe& wake,
                              bool is_socket);

}  // namespace kolvar::sim
