// Kolvar for new C++ code: one scale, with results that carry their
// reason, plain bools, enum-typed settings, a reading type and a
// std::function for events. It drives the classic control (kolvar.h)
// underneath, which stays reachable through control().
//
// The same rules of the stack hold as for the classic calls: Open and the
// scale commands run the host's message loop while they wait (Open up to
// 1 s plus 3 s over TCP, and until a scale connects for a TCP server; a
// command up to 3 s), and the event handler runs inside them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kolvar/constants.h"
#include "kolvar/error.h"
#include "kolvar/events.h"
#include "kolvar/export.h"
#include "kolvar/failure.h"

namespace kolvar {

class Host;
class Kolvar;
class PropertyBag;

// A value, or the reason there is none.
template <typename T = std::monostate>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The value; asking a failed result for it throws the failure as an Error.
  const T& value() const;
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  // Empty for a success.
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

// The scale's status, from the status line of its last reply.
struct Status {
  bool in_motion = false;
  bool at_zero = false;
  bool ram_error = false;
  bool eeprom_error = false;
  bool under_capacity = false;
  bool over_capacity = false;
  bool rom_error = false;
  bool calib_error = false;
  // The range, the gross/net mode and the zero error come in a third status
  // byte that not every scale sends; without it they mean nothing.
  bool has_third_byte = false;
  bool high_range = false;
  bool net = false;
  bool zero_error = false;
  // The status characters as received, high bits dropped.
  std::string chars;

  bool OutsideCapacity() const { return under_capacity || over_capacity; }
  bool AnyFault() const {
    return ram_error || eeprom_error || rom_error || calib_error;
  }
};

enum class Resolution { kStandard, kHigh, kMetrology };

// One weight reply, decoded.
struct Reading {
  // As the classic Wt: for kvPoundsOunces, the total in ounces.
  float value = 0;
  KV_UOM_ENUM units = kvNotAvailable;
  // The weight field as the scale sent it.
  std::string text;
  Status status;
  Resolution resolution = Resolution::kStandard;
  std::chrono::system_clock::time_point time;

  // Over or under capacity, the number is not a weight.
  bool IsWeight() const { return !status.OutsideCapacity(); }
};

// When a weight counts as settled (the control's Settle settings): the
// motion bit clear and `count` readings (0: any number) agreeing within the
// tolerance for `time` (0: any time); off while both are 0.
struct Settling {
  int16_t count = 0;
  std::chrono::milliseconds time{0};
  // In scale divisions (the step of the last digit shown), or in the
  // weight's units.
  float tolerance = 1;
  bool tolerance_in_units = false;
  // No new settled weight until the scale has shown zero in between.
  bool zero_return = false;
};

// The link's health since the control was created or the counters reset.
struct Counters {
  int32_t requests = 0;
  int32_t good_replies = 0;
  int32_t timeouts = 0;
  int32_t malformed_replies = 0;  // no LF first, or no end
  int32_t refused_replies = 0;    // "?"
  int32_t link_errors = 0;        // serial line and socket errors
  int32_t closings = 0;           // after three failed replies in a row
  int32_t reconnections = 0;      // openings after an earlier one
  // Of the last good reply, and the 99th percentile of the latest 1024;
  // 0 before any.
  std::chrono::duration<double, std::milli> last_round_trip{0};
  std::chrono::duration<double, std::milli> round_trip_99{0};
};

class KOLVAR_API Scale {
 public:
  // The connect wait of a TCP client: it ends as soon as the connection
  // completes or fails (Kolvar::ConnectTimeout), at the latest after this.
  static constexpr float kConnectTimeoutSeconds = 3;

  // A new instance, with the connect wait above.
  explicit Scale(Host& host);
  // A saved instance, loaded from its property store; throws as
  // Kolvar::ReadProperties does.
  Scale(Host& host, PropertyBag& saved);
  ~Scale();
  Scale(const Scale&) = delete;
  Scale& operator=(const Scale&) = delete;

  // The classic control underneath.
  Kolvar& control();
  const Kolvar& control() const;

  // The link, for the next Open. Refused serial settings throw
  // ComponentError.
  void UseSerial(int16_t port, const std::string& settings = "9600,E,7,1");
  void UseTcpClient(const std::string& host, int32_t port);
  void UseTcpServer(int32_t port);
  // The update loop: polling at a resolution and rate, or none (kvAsync).
  void SetUpdates(KV_OPMODE_ENUM mode, KV_SYNCRATE_ENUM rate = kvSyncFastest);
  // When weights and statuses raise an event.
  void SetNotification(KV_NOTIFY_ENUM weights, KV_STATUSNOTIFY_ENUM statuses);
  // Whether a link that went down is opened again by itself, with events
  // kEventReconnecting and kEventReconnected (Kolvar::AutoReconnect).
  void SetAutoReconnect(bool on);
  bool AutoReconnect() const;

  // Opens the link and probes the scale; the failure says why it did not
  // open (the device and the system's reason, a refused connection, no
  // answer to the probe).
  Result<> Open();
  void Close();
  bool IsOpen() const;
  // Ends a TCP server's wait for a scale, from a handler inside it.
  void AbortListen();

  // The scale commands. Each gives the status the scale answered with; a
  // failure is a command that got no good reply. Whether the scale took a
  // zero or a tare shows in that status (see ZeroRefusal, TareRefusal).
  Result<Status> Zero();
  Result<Status> Tare();
  Result<Status> ChangeUnits();
  Result<Status> GetStatus();
  Result<Reading> Weigh(Resolution resolution = Resolution::kStandard);

  // Weighs until a weight settles, at most 10 times a second, and gives
  // the settled reading. It settles by the control's Settle settings, or,
  // while those are off, by three readings in a row within their tolerance
  // (no settled event is raised then). With the zero-return rule it waits
  // for a settled weight the rule lets through. A weight that settles in a
  // poll of the update loop meanwhile counts as well: the reading is then
  // the poll's, at the loop's resolution. Fails with the reason when
  // a weighing fails, or when none settled within the timeout (the reason
  // then says what the last reading showed).
  Result<Reading> WeighSettled(std::chrono::milliseconds timeout,
                               Resolution resolution = Resolution::kStandard);
  void SetSettling(const Settling& settling);
  Settling GetSettling() const;

  Counters ReadCounters() const;
  void ResetCounters();

  // The last decoded state, as the control holds it.
  Reading LastReading() const;
  Status LastStatus() const;

  struct Event {
    // A ScaleCommEventCode, or a socket error number in 16 bits.
    int16_t code = 0;
    std::string Name() const { return EventName(code); }
    std::string Words() const { return EventWords(code); }
  };
  // Runs for every OnScaleComm of the control, after the host's own
  // handler; it may call the scale again.
  void SetOnEvent(std::function<void(Scale&, const Event&)> handler);

  // The reason the link last failed to open, reported an error or was lost
  // (Kolvar::LinkErrorNumber and LinkErrorText), empty after a successful
  // opening.
  Failure LinkError() const;

 private:
  Result<Status> StatusCommand(bool (Kolvar::*command)());
  Failure LastRequestFailure() const;

  std::unique_ptr<Kolvar> control_;
  std::function<void(Scale&, const Event&)> on_event_;
  std::optional<Resolution> asked_;
};

// Why the scale did not take a zero or a tare, from the status it answered
// the command with; empty when it took it. A status line has no bit that
// says "refused", so the reasons are the conditions a scale refuses under:
// motion and capacity; for a zero the zero error; for a tare the centre of
// zero (gross at zero: nothing to tare) and, when the scale reports its
// mode, a mode still gross.
KOLVAR_API std::vector<std::string> ZeroRefusal(const Status& status);
KOLVAR_API std::vector<std::string> TareRefusal(const Status& status);

template <typename T>
const T& Result<T>::value() const {
  if (!value_) throw Error(failure_.number, failure_.reason);
  return *value_;
}

}  // namespace kolvar
