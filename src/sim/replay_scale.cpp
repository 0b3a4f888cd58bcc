#include "sim/replay_scale.h"

#include <algorithm>
#include <chrono>

#include "sim/command_reader.h"

namespace kolvar::sim {

ReplayScale::ReplayScale(const std::vector<WireRecord>& records,
                         bool recorded_timing) {
  int session = -1;
  Seconds last{0};
  bool open = false;  // an exchange of this session takes the replies
  for (const WireRecord& r : records) {
    if (r.session != session) {
      session = r.session;
      open = false;
    }
    if (!r.from_scale) {
      // A fresh reader: each record holds whole commands, as the control
      // sends them.
      for (const char command : CommandReader().Feed(r.bytes)) {
        exchanges_.push_back({command, {}});
        open = true;
      }
      last = r.at;
      continue;
    }
    if (!open) continue;  // before any command: nothing asked for it
    ReplyPiece piece;
    if (recorded_timing) {
      piece.delay = std::chrono::round<std::chrono::nanoseconds>(
          std::max(Seconds{0}, r.at - last));
    }
    piece.bytes = r.bytes;
    exchanges_.back().pieces.push_back(std::move(piece));
    last = r.at;
  }
}

ReplyPlan ReplayScale::Respond(char command) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(
      exchanges_.begin() + static_cast<std::ptrdiff_t>(next_), exchanges_.end(),
      [command](const Exchange& e) { return e.command == command; });
  if (found == exchanges_.end()) return {};
  next_ = static_cast<std::size_t>(found - exchanges_.begin()) + 1;
  ++answered_;
  return {found->pieces, false};
}

std::size_t ReplayScale::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

}  // namespace kolvar::sim
