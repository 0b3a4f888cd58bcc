// A scale that answers as a recorded one did: each command is answered
// with the bytes that came back after the same command in a wire trace,
// in the recorded timing or at once.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "sim/responder.h"
#include "sim/scale_model.h"

namespace kolvar::sim {

// One line of the wire trace, as the control recorded it.
struct WireRecord {
  int session = 0;  // times count from each session's start
  Seconds at{0};
  bool from_scale = false;  // received by the control; else sent by it
  std::string bytes;
};

class ReplayScale final : public Responder {
 public:
  // recorded_timing: the bytes of each reply are held back by as long as
  // they came after their command (and after each other) in the recording;
  // else they are sent at once.
  ReplayScale(const std::vector<WireRecord>& records, bool recorded_timing);

  // The next recorded exchange of this command, searched from where the
  // last one answered left off; nothing once the recording has none left,
  // as a scale that has fallen silent.
  ReplyPlan Respond(char command) override;

  std::size_t exchanges() const { return exchanges_.size(); }
  std::size_t answered() const;

 private:
  struct Exchange {
    char command = 0;
    std::vector<ReplyPiece> pieces;
  };

  std::vector<Exchange> exchanges_;
  mutable std::mutex mutex_;
  std::size_t next_ = 0;
  std::size_t answered_ = 0;
};

}  // namespace kolvar::sim
