// The scale's reading as the control shows it: the last weight and status
// decoded, the settings that say which of them to tell, and the settled
// weight. Each field changes only through Set, which tells the owner; the
// events go to the owner too, which runs the application's handlers.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "kolvar/constants.h"
#include "updates/settling.h"

namespace kolvar {

// What the reading asks of the control.
class ReadingOwner {
 public:
  virtual ~ReadingOwner() = default;
  // Read-only properties change only in run mode.
  virtual bool RunMode() = 0;
  // A property changed; what this throws drops the change.
  virtual void PropertyChanged(const std::string& name) = 0;
  // Raises OnScaleComm with the event's code.
  virtual void RaiseEvent(int16_t code) = 0;
  // Seconds on a clock that never steps: settling times.
  virtual double SteadySeconds() const = 0;
};

// Every read-only property changes only here: in run mode the value is
// stored and the owner told, also for an equal value; in design mode
// nothing changes. An error on the way drops the change. Each caller makes
// its name once: a weight reply sets a score of these.
template <typename T>
void SetReadOnly(ReadingOwner& owner, T& field, T value,
                 const std::string& name) {
  try {
    if (!owner.RunMode()) return;
    T previous = field;
    field = std::move(value);
    try {
      owner.PropertyChanged(name);
    } catch (const std::exception&) {
      field = std::move(previous);
    }
  } catch (const std::exception&) {
  }
}

class ScaleReading {
 public:
  explicit ScaleReading(ReadingOwner& owner) : owner_(owner) {}

  // kind 0: a weight reply, 1: a status reply, 2: both.
  void Process(const std::string& reply, int32_t kind);
  void DecodeWeight(const std::string& reply);
  void DecodeStatus(const std::string& reply);
  // A value beyond single range, an infinity or a NaN is no weight: the
  // change is dropped.
  void SetWt(double value);
  // A new link, or none: the readings before it say nothing of the next.
  void ForgetRun();
  // The first status after an opening counts as a change.
  void ForgetStatus() { last_status_chars_.clear(); }

  // Settled weights: the rule in force (the settings, or the one a settled
  // weighing brings), applied to each weight reply.
  SettlingRule SettingsRule() const;
  SettlingRule ActiveRule() const;
  // The settings' bounds, the same for a setter and for a loaded control:
  // each throws 380 naming the value.
  static void CheckSettleCount(int16_t value);
  static void CheckSettleTime(int32_t value);
  static void CheckSettleTolerance(float value);

  // The properties, as the control's getters and its store read them.
  float wt_ = 0;
  int32_t wt_units_ = kvNotAvailable;
  std::string formatted_wt_;
  int16_t in_motion_ = 0;
  int16_t at_zero_ = 0;
  int16_t ram_error_ = 0;
  int16_t eeprom_error_ = 0;
  int16_t under_capacity_ = 0;
  int16_t over_capacity_ = 0;
  int16_t rom_error_ = 0;
  int16_t calib_error_ = 0;
  int32_t wt_range_ = kvLowRange;
  int32_t wt_mode_ = kvNetMode;
  int16_t zero_error_ = 0;
  std::string status_chars_;
  std::string wt_string_;
  // When the last weight was decoded.
  std::chrono::system_clock::time_point weight_time_;
  int32_t wt_notification_ = kvNoWtNotification;
  int32_t status_notification_ = kvNoStatusNotification;
  // What the last reply showed, to tell a change.
  std::string last_wt_string_;
  std::string last_status_chars_;

  int16_t settle_count_ = 0;
  int32_t settle_time_ms_ = 0;
  float settle_tolerance_ = 1;
  bool settle_in_units_ = false;
  bool settle_zero_return_ = false;
  SettlingRun settling_;
  SettleDecision settle_decision_ = SettleDecision::kUnsettled;
  // The rule of a settled weighing, in place of the settings while it runs.
  std::optional<SettlingRule> settle_override_;
  // Runs at each settlement, before its event, whichever request's reply
  // settled: a poll's as well as a command's.
  std::function<void()> on_settled_;

 private:
  template <typename T>
  void Set(T& field, T value, const std::string& name) {
    SetReadOnly(owner_, field, std::move(value), name);
  }
  void ApplySettling();

  ReadingOwner& owner_;
};

// A settled weighing while it runs: its own rule in place of the settings
// (theirs, or a count of readings when they name none, without the
// zero return), and a hook at each settlement, also a poll's, before its
// event. Everything is put back when it ends; a run judged by a rule of
// its own says nothing under the settings, so it is forgotten.
class SettledWeighing {
 public:
  SettledWeighing(ScaleReading& reading, int32_t count_when_none,
                  std::function<void()> on_settled);
  ~SettledWeighing();
  SettledWeighing(const SettledWeighing&) = delete;
  SettledWeighing& operator=(const SettledWeighing&) = delete;

  bool zero_return() const { return reading_.ActiveRule().zero_return; }
  SettleDecision decision() const { return reading_.settle_decision_; }

 private:
  ScaleReading& reading_;
  std::optional<SettlingRule> before_;
  std::function<void()> outer_settled_;
};

}  // namespace kolvar
