// The scale the transports serve: the model on the steady clock, with the
// fault and line timing it is told to show. Every member is thread-safe, so
// a demo or a test can script it while a transport thread answers commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "sim/fault.h"
#include "sim/responder.h"
#include "sim/scale_model.h"
#include "sim/serial_timing.h"

namespace kolvar::sim {

class SimulatedScale final : public Responder {
 public:
  explicit SimulatedScale(const ScaleConfig& config = {});

  void PlaceLoad(double kg);
  void RemoveLoad();
  void PushOverCapacity();
  void SetSettleTime(Seconds settle_time);
  ScaleSnapshot Snapshot() const;

  void SetFault(Fault fault);
  Fault fault() const;
  // Holds back each reply by its wire time at these settings ("9600,E,7,1");
  // an empty text sends replies at once. Throws std::invalid_argument.
  void SetLineSettings(std::string_view settings);
  std::optional<SerialTiming> timing() const;

  // Answers one command read from the wire (kUnreadable for a garbled line)
  // under the current fault.
  ReplyPlan Respond(char command) override;

  // Commands read so far, and a wait until that count reaches n; false when
  // the time-out passed first.
  std::uint64_t commands_heard() const;
  bool WaitForCommandsHeard(std::uint64_t n,
                            std::chrono::milliseconds timeout) const;

 private:
  Seconds Now() const;

  const std::chrono::steady_clock::time_point epoch_;
  mutable std::mutex mutex_;
  mutable std::condition_variable heard_changed_;
  ScaleModel model_;
  Fault fault_ = Fault::kNone;
  std::optional<SerialTiming> timing_;
  std::uint64_t heard_ = 0;
};

}  // namespace kolvar::sim
