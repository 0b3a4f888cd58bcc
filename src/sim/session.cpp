/*
 * Reads commands from one descriptor and writes each planned reply in full before the next command
 * is acted on.
 */
#include "sim/session.h"

#include "sim/command_reader.h"

namespace kolvar::sim {

SessionResult ServeConnection(Responder& scale, int fd, const WakePipe& wake,
                              bool is_socket) {
  // Kept across reads, so what it holds from one chunk carries over to the next.
  CommandReader reader;
  char buffer[512];
  for (;;) {
    if (WaitFor(fd, POLLIN, wake, std::nullopt) == Ready::kWoken) {
      return {SessionEnd::kStopped, {}};
    }
    const ReadOutcome read = ReadSome(fd, buffer, sizeof buffer, is_socket);
    if (read.again) continue;
    if (!read.error.empty()) return {SessionEnd::kPeerClosed, read.error};
    if (read.bytes == 0) return {SessionEnd::kPeerClosed, {}};
    for (const char command :
         reader.Feed({buffer, static_cast<std::size_t>(read.bytes)})) {
      // The scale acts here, before the delays of its reply.
      const ReplyPlan plan = scale.Respond(command);
      for (const ReplyPiece& piece : plan.pieces) {
        if (piece.delay.count() > 0 &&
            WaitFor(-1, 0, wake, piece.delay) == Ready::kWoken) {
          return {SessionEnd::kStopped, {}};
        }
        std::string error;
        switch (WriteAll(fd, piece.bytes, wake, is_socket, &error)) {
          case WriteEnd::kWritten: break;
          case WriteEnd::kWoken: return {SessionEnd::kStopped, {}};
          case WriteEnd::kFailed: return {SessionEnd::kPeerClosed, error};
        }
      }
      // Checked after the planned pieces are written; commands left over from the same read go
      // unanswered.
      if (plan.hang_up) return {SessionEnd::kHungUp, {}};
    }
  }
}

}  // namespace kolvar::sim
