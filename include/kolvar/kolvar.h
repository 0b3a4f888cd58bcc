// Kolvar: a scale-communications control for weighing scales that speak the
// TQS command/reply protocol over RS-232 or TCP.
//
// This is the classic interface, exact as host applications written for the
// control expect it: 16-bit truth values (True is -1), results through
// by-reference arguments, failures of the scale traffic as results and
// ScaleCommEvent codes. New C++ code may prefer kolvar/scale.h, which wraps
// it.
//
// What a call may do to the caller's stack. Everything runs on the host's
// one thread. The calls marked "pumps" run the host's message loop
// (Host::DoEvents) while they wait, so timer ticks, link events and the
// host's own handlers run inside them and may call the control again; the
// calls marked "raises" may run the host's OnScaleComm handler (through
// Host::RaiseOnScaleComm) before they return. A call that "throws" passes
// on a kolvar::Error (or its ComponentError) from a component or the host;
// the control's guards and its update timer are restored first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kolvar/constants.h"
#include "kolvar/error.h"
#include "kolvar/events.h"
#include "kolvar/export.h"
#include "kolvar/host.h"
#include "kolvar/property_bag.h"

namespace kolvar {

class KOLVAR_API Kolvar {
 public:
  // Creates the control and its children on the host: the serial port, the
  // socket, the update timer, and the timer that paces reconnection. The host
  // then calls InitProperties or ReadProperties once before any other use.
  explicit Kolvar(Host& host);
  ~Kolvar();
  Kolvar(const Kolvar&) = delete;
  Kolvar& operator=(const Kolvar&) = delete;

  // --- The automation interface _Kolvar, in slot order. ---

  // Shows the About box modally; throws 445 in a host without windows.
  void AboutBox();
  // connectassert True (-1) opens the link that CommType names, anything
  // else closes it; the argument is read, never written. Returns 1 when the
  // link is open and the scale answered a status probe, else 0. Pumps: a
  // serial opening for the probe's reply (up to 3 s); a TCP client always
  // for 1 s while it connects, then for the probe; a TCP server until a
  // scale connects or AbortListen is called, which may be for ever. Raises
  // the probe's events. Throws what the host throws, and what a component
  // throws while the link is closed or probed.
  int16_t ScaleOpen(int16_t& connectassert);
  KV_COMMTYPE_ENUM CommType() const;
  // Takes effect at the next ScaleOpen; throws 6 beyond 16 bits.
  void SetCommType(int32_t value);
  // The socket's: state (7 connected), host name, addresses, ports.
  int32_t State() const;
  std::string LocalHostName() const;
  std::string LocalIP() const;
  std::string RemoteHostIP() const;
  int32_t LocalPort() const;
  // Ignored while the socket listens or is connected.
  void SetLocalPort(int32_t value);
  int32_t RemotePort() const;
  void SetRemotePort(int32_t value);
  std::string RemoteHost() const;
  void SetRemoteHost(const std::string& value);
  // Ends a TCP server's wait for a scale (from a handler that runs inside
  // that wait); does nothing when the socket is not listening.
  void AbortListen();
  // The serial port's settings, passed to the component; its refusals are
  // thrown (ComponentError: 8002 invalid port number, 8005 port already
  // open, 380 invalid settings).
  int32_t CommID() const;
  void SetCommID(int32_t value);
  int16_t CommPort() const;
  void SetCommPort(int16_t value);
  std::string Settings() const;
  void SetSettings(const std::string& value);
  // The update loop: kvAsync, or polling in one of three resolutions at
  // SyncRate. Setting OpMode in run mode starts or stops the loop.
  KV_OPMODE_ENUM OpMode() const;
  void SetOpMode(int32_t value);
  KV_SYNCRATE_ENUM SyncRate() const;
  void SetSyncRate(int32_t value);
  // When a weight or a status raises OnScaleComm: never, every time, or
  // when it changed. Values outside the enumeration notify never.
  KV_NOTIFY_ENUM WtNotification() const;
  void SetWtNotification(int32_t value);
  KV_STATUSNOTIFY_ENUM StatusNotification() const;
  void SetStatusNotification(int32_t value);
  // The last decoded state. Getters never fail and never talk to the scale.
  KV_UOM_ENUM WtUnits() const;
  // The code of the last OnScaleComm: see kolvar/events.h.
  int16_t ScaleCommEvent() const;
  std::string FormattedWt() const;
  // For kvPoundsOunces, in ounces.
  float Wt() const;
  int16_t ConnectStatus() const;
  // Status flags: -1 when set, else 0 (compare with kTrue, never true).
  int16_t InMotion() const;
  int16_t AtZero() const;
  int16_t RamError() const;
  int16_t EepromError() const;
  int16_t UnderCapacity() const;
  int16_t OverCapacity() const;
  int16_t RomError() const;
  int16_t CalibError() const;
  KV_RANGE_ENUM WtRange() const;
  KV_MODE_ENUM WtMode() const;
  int16_t ZeroError() const;
  std::string StatusChars() const;
  std::string WtString() const;
  // The scale commands, one request each: true when a good reply came back
  // and was processed, whatever its status says; false at once while another
  // command runs. Each pumps while an earlier request finishes and then for
  // its reply, up to 3 s (a time-out raises ScaleCommEvent 4; a third failure
  // in a row closes the link and raises 3). Raises the notifications of the
  // reply. Throws what a component throws in the middle of the request.
  bool ZeroScale();
  bool ChangeUnits();
  bool TareScale();
  bool GetStatus(std::string& pUserStatStr);
  bool GetStdWt(float& pUserStdWt);
  bool GetHiResWt(float& pUserHiResWt);
  bool GetMetroWt(float& pUserMetroWt);

  // --- Beyond the classic interface; reachable by name as well. ---

  // The last link error: why an opening failed (the device and the
  // system's reason, a refused connection, an unanswered probe), a socket
  // error's number and meaning, a lost device, or why the third failed
  // reply closed the link. Empty text and number 0 after a successful
  // opening; the number is 0 for a failure without one. Not persisted.
  int32_t LinkErrorNumber() const;
  std::string LinkErrorText() const;
  // False (the default): the link stays closed once it closed, as the
  // classic control does. True: after the link was closed by the third
  // failed reply, by a lost serial device or by a TCP peer that closed
  // (outside the host's own ScaleOpen, which then only fails), the
  // control opens it again on a timer of the host, after 1 s and then
  // waiting twice as long after each failed attempt, up to 30 s (a good
  // reply starts the pauses again at 1 s): the serial port by its path or
  // number, a TCP client by connecting, a TCP server by listening. It
  // raises ScaleCommEvent 6 while it tries and 7 when the scale answers
  // again; meanwhile the scale commands fail at once. Setting it False, or
  // calling ScaleOpen, ends the attempts; AbortListen ends a server's
  // listening for the scale. Persisted.
  bool AutoReconnect() const;
  void SetAutoReconnect(bool value);
  // A serial device path that the serial link opens whatever CommPort says
  // (a /dev/serial/by-id/ name survives replugging); empty: CommPort
  // names the device. Passed to the serial component. Persisted.
  std::string DevicePath() const;
  void SetDevicePath(const std::string& value);
  // --- Beyond the classic interface. Every setting's default keeps the
  // classic behaviour exactly. ---

  // A settled weight. A weight reply settles when its motion bit is clear
  // and a run of replies agree within SettleTolerance: SettleCount replies
  // (0: any number) lasting SettleTime milliseconds (0: any time); settling
  // is off while both are 0, as they are by default. Each time a weight
  // settles, OnScaleComm is raised with kEventSettled (8), the settled
  // reading in Wt, WtString and the status; with SettleZeroReturn True the
  // next settled event waits until the scale has shown zero (AtZero, or a
  // weight within the tolerance of 0) in between. The tolerance is in
  // scale divisions (the step of the last digit shown), or in the weight's
  // units with SettleInUnits True. Out-of-range values throw 380.
  int16_t SettleCount() const;
  void SetSettleCount(int16_t value);
  int32_t SettleTime() const;
  void SetSettleTime(int32_t value);
  float SettleTolerance() const;
  void SetSettleTolerance(float value);
  // Truth values as AutoReconnect's; a saved control's Integer -1/0 for
  // them loads as True/False.
  bool SettleInUnits() const;
  void SetSettleInUnits(bool value);
  bool SettleZeroReturn() const;
  void SetSettleZeroReturn(bool value);
  // True while the last weight replies are settled.
  bool Settled() const;

  // Counters of the link's health since the control was created or
  // ResetCounters was called; never saved. Requests sent; replies good,
  // timed out, malformed (no LF first, or no end) and refused ("?"); errors
  // the link reported (serial line errors, socket errors); closings after
  // three failed replies; reconnections (openings after an earlier
  // successful one); and the round trip from command to complete reply of
  // the last good reply and the 99th percentile of the last 1024, in
  // milliseconds (0 before any).
  int32_t RequestCount() const;
  int32_t GoodReplyCount() const;
  int32_t TimeoutCount() const;
  int32_t MalformedReplyCount() const;
  int32_t RefusedReplyCount() const;
  int32_t LinkErrorCount() const;
  int32_t ClosingCount() const;
  int32_t ReconnectionCount() const;
  float LastRoundTrip() const;
  float RoundTrip99() const;
  void ResetCounters();

  // The wire trace: with a file named (a UTF-8 path, on Windows as well),
  // every byte sent to and received from the scale, and every event raised,
  // is appended to it, one line each with its time (the format is in the
  // README). Setting it opens the file
  // at once, and a file that cannot be opened throws kolvar::Error 75 and
  // leaves the trace as it was; an empty name ends the trace. A trace that
  // fails later stops, and TraceError says why.
  //
  // A TraceFile that ReadProperties loads is kept, and saved again, but not
  // opened unless the program allows it with AllowTraceFromStore(true)
  // (before the control talks, or at any time: it opens at the next
  // traffic): a saved control from someone else could otherwise make the
  // control append to any file it names. Held back, TraceError says so.
  // Not a member by name, and never saved.
  std::string TraceFile() const;
  void SetTraceFile(const std::string& value);
  std::string TraceError() const;
  void AllowTraceFromStore(bool allowed);

  // The TCP client's connect wait, in seconds: 0 (a new instance's) is the
  // classic fixed wait of one second; above 0 the wait ends as soon as the
  // connection completes or fails, and at the latest after that many
  // seconds (at most 3600). kolvar::Scale sets it for its controls.
  float ConnectTimeout() const;
  void SetConnectTimeout(float seconds);

  // --- Lifecycle handlers, called by the host. ---

  // A new instance: the persisted fields at their new-instance values.
  void InitProperties();
  // Loads a saved instance; opens no link. Throws at the first key that
  // cannot be read or converted, or that a component refuses; the keys
  // before it stay applied.
  void ReadProperties(PropertyBag& bag);
  // Saves; throws at the first key that cannot be written.
  void WriteProperties(PropertyBag& bag) const;

  Host& host() const;

  // The private side, for the control's own subsystems and tests.
  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Version of the control: major, minor, revision.
struct Version {
  int major;
  int minor;
  int revision;
};
KOLVAR_API Version ControlVersion();

}  // namespace kolvar
