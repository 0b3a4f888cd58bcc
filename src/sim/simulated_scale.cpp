/*
 * Puts one mutex around the model, the fault, the line timing and the command count, so that
 * scripting calls and Respond() can come from different threads. The model has no clock of its
 * own, so each timed call passes it Now(), the seconds since construction. Now() is read with the
 * lock held, which keeps the times the model sees from running backwards.
 */
#include "sim/simulated_scale.h"

#include <string>

namespace kolvar::sim {

SimulatedScale::SimulatedScale(const ScaleConfig& config)
    : epoch_(std::chrono::steady_clock::now()), model_(config) {}

Seconds SimulatedScale::Now() const {
  return std::chrono::steady_clock::now() - epoch_;
}

void SimulatedScale::PlaceLoad(double kg) {
  std::lock_guard lock(mutex_);
  model_.PlaceLoad(kg, Now());
}

void SimulatedScale::RemoveLoad() {
  std::lock_guard lock(mutex_);
  model_.RemoveLoad(Now());
}

void SimulatedScale::PushOverCapacity() {
  std::lock_guard lock(mutex_);
  model_.PushOverCapacity(Now());
}

void SimulatedScale::SetSettleTime(Seconds settle_time) {
  std::lock_guard lock(mutex_);
  model_.SetSettleTime(settle_time);
}

ScaleSnapshot SimulatedScale::Snapshot() const {
  std::lock_guard lock(mutex_);
  return model_.Snapshot(Now());
}

void SimulatedScale::SetFault(Fault fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

Fault SimulatedScale::fault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

void SimulatedScale::SetLineSettings(std::string_view settings) {
  // Parsed before the lock is taken: a bad text throws and leaves the former timing in place.
  std::optional<SerialTiming> timing;
  if (!settings.empty()) timing = ParseSerialSettings(settings);
  std::lock_guard lock(mutex_);
  timing_ = timing;
}

std::optional<SerialTiming> SimulatedScale::timing() const {
  std::lock_guard lock(mutex_);
  return timing_;
}

ReplyPlan SimulatedScale::Respond(char command) {
  std::lock_guard lock(mutex_);
  // When the fault does not act, the model is never asked, so the command changes nothing in it.
  const std::string reply =
      FaultActs(fault_) ? model_.Answer(command, Now()) : std::string();
  ReplyPlan plan = PlanReply(fault_, reply, timing_);
  ++heard_;
  heard_changed_.notify_all();
  return plan;
}

std::uint64_t SimulatedScale::commands_heard() const {
  std::lock_guard lock(mutex_);
  return heard_;
}

bool SimulatedScale::WaitForCommandsHeard(
    std::uint64_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count is tested before waiting, and the lock is released during the wait so that Respond()
  // can raise it.
  return heard_changed_.wait_for(lock, timeout, [&] { return heard_ >= n; });
}

}  // namespace kolvar::sim
