// The idiomatic layer over the classic control.
#include "kolvar/scale.h"

#include <charconv>

#include "base/scope_exit.h"
#include "control/kolvar_impl.h"

namespace kolvar {

namespace {

// Every other mode, the asynchronous one included, counts as standard resolution.
Resolution PolledResolution(KV_OPMODE_ENUM mode) {
  switch (mode) {
    case kvSyncHighReso: return Resolution::kHigh;
    case kvSyncMetro: return Resolution::kMetrology;
    default: return Resolution::kStandard;
  }
}

}  // namespace

Scale::Scale(Host& host) : control_(std::make_unique<Kolvar>(host)) {
  control_->InitProperties();
  control_->SetConnectTimeout(kConnectTimeoutSeconds);
  // The listener holds this object's address, so it must be cleared before the object goes; the
  // destructor does that.
  Kolvar::Impl::Of(*control_).scale_side().SetListener([this] {
    // A copy runs: the handler may replace or clear itself.
    const auto handler = on_event_;
    if (handler) handler(*this, Event{control_->ScaleCommEvent()});
  });
}

// The saved properties are read over the defaults and the connect timeout set by the first
// constructor. As that one has finished, a throw from ReadProperties still runs the destructor,
// which clears the listener.
Scale::Scale(Host& host, PropertyBag& saved) : Scale(host) {
  control_->ReadProperties(saved);
}

Scale::~Scale() {
  Kolvar::Impl::Of(*control_).scale_side().SetListener(nullptr);
}

Kolvar& Scale::control() { return *control_; }
const Kolvar& Scale::control() const { return *control_; }

void Scale::UseSerial(int16_t port, const std::string& settings) {
  control_->SetCommType(kvRS232);
  control_->SetCommPort(port);
  control_->SetSettings(settings);
}

void Scale::UseTcpClient(const std::string& host, int32_t port) {
  control_->SetCommType(kvTCPClient);
  control_->SetRemoteHost(host);
  control_->SetRemotePort(port);
}

void Scale::UseTcpServer(int32_t port) {
  control_->SetCommType(kvTCPServer);
  control_->SetLocalPort(port);
}

// On an open link in run mode, SetOpMode starts the loop with a first poll after 250 ms. The
// pauses after that come from the rate: rate 5, for instance, gives 200 ms.
void Scale::SetUpdates(KV_OPMODE_ENUM mode, KV_SYNCRATE_ENUM rate) {
  control_->SetSyncRate(rate);
  control_->SetOpMode(mode);
}

void Scale::SetNotification(KV_NOTIFY_ENUM weights,
                            KV_STATUSNOTIFY_ENUM statuses) {
  control_->SetWtNotification(weights);
  control_->SetStatusNotification(statuses);
}

void Scale::SetAutoReconnect(bool on) { control_->SetAutoReconnect(on); }

bool Scale::AutoReconnect() const { return control_->AutoReconnect(); }

Result<> Scale::Open() {
  int16_t open = kTrue;
  if (control_->ScaleOpen(open) == 1) return std::monostate{};
  return LinkError();
}

void Scale::Close() {
  int16_t close = kFalse;
  control_->ScaleOpen(close);
}

bool Scale::IsOpen() const { return control_->ConnectStatus() == 1; }

void Scale::AbortListen() { control_->AbortListen(); }

Failure Scale::LinkError() const {
  return Kolvar::Impl::Of(*control_).scale_side().link_error();
}

Failure Scale::LastRequestFailure() const {
  Failure failure = Kolvar::Impl::Of(*control_).scale_side().request_failure();
  // A failure without a reason gets a general one, so callers have a text to show.
  if (failure.reason.empty()) failure.reason = "The scale command failed";
  return failure;
}

// Runs a control command that takes no arguments and answers true or false. After a success the
// status is built from the control's properties; after a failure the control's stored request
// failure is returned instead.
Result<Status> Scale::StatusCommand(bool (Kolvar::*command)()) {
  if (!((*control_).*command)()) return LastRequestFailure();
  return LastStatus();
}

Result<Status> Scale::Zero() { return StatusCommand(&Kolvar::ZeroScale); }
Result<Status> Scale::Tare() { return StatusCommand(&Kolvar::TareScale); }
Result<Status> Scale::ChangeUnits() {
  return StatusCommand(&Kolvar::ChangeUnits);
}

Result<Status> Scale::GetStatus() {
  // The characters handed back here are not used: LastStatus reads them from the control's
  // properties along with the flags.
  std::string chars;
  if (!control_->GetStatus(chars)) return LastRequestFailure();
  return LastStatus();
}

// The resolution is noted in asked_ before the command, because LastReading labels the reading
// with it rather than with the operating mode's resolution.
Result<Reading> Scale::Weigh(Resolution resolution) {
  asked_ = resolution;
  // Clears the note on every way out, an exception included, so later polled readings are labelled
  // by OpMode again. The returned reading is built before this runs and so still sees the note.
  ScopeExit forget([this] { asked_.reset(); });
  float weight = 0;
  bool ok = false;
  switch (resolution) {
    case Resolution::kHigh: ok = control_->GetHiResWt(weight); break;
    case Resolution::kMetrology: ok = control_->GetMetroWt(weight); break;
    default: ok = control_->GetStdWt(weight); break;
  }
  if (!ok) return LastRequestFailure();
  return LastReading();
}

namespace {

// Three readings within the tolerance: enough when the scale's own motion
// bit is clear, at the pace WeighSettled asks.
constexpr int32_t kDefaultSettleCount = 3;
constexpr float kSettledPaceSeconds = 0.1f;

// Gives the shortest decimal form: 1500 ms becomes 1.5 and 2000 ms becomes 2. to_chars writes no
// terminating zero, so the string is built from the two ends.
std::string SecondsText(std::chrono::milliseconds time) {
  char text[32];
  const auto end =
      std::to_chars(text, text + sizeof text, time.count() / 1000.0,
                    std::chars_format::general)
          .ptr;
  return std::string(text, end);
}

// Without a weight there is no text to quote, so the capacity flag alone is described.
std::string LastReadingWords(const Reading& r) {
  if (!r.IsWeight()) {
    return r.status.over_capacity ? "over capacity" : "under capacity";
  }
  std::string words = "\"" + r.text + "\"";
  if (r.status.in_motion) words += " in motion";
  return words;
}

}  // namespace

// Weighs again and again, 0.1 s apart, until a reading settles, a weighing fails or the time is
// up. The deadline is looked at only after a weighing, so a zero timeout still weighs once and a
// slow reply can carry the call past the timeout.
Result<Reading> Scale::WeighSettled(std::chrono::milliseconds timeout,
                                    Resolution resolution) {
  Kolvar::Impl::ScaleSide side = Kolvar::Impl::Of(*control_).scale_side();
  // A settlement that a poll of the update loop reaches between the
  // weighings below is theirs too: under the zero-return rule the same
  // load would never settle again.
  std::optional<Reading> settled;
  // The callback copies the reading at the moment it settles, since later polls overwrite the
  // control's properties. It writes to the local above by reference, so that local must be
  // declared first and outlive this object.
  SettledWeighing weighing(side.reading(), kDefaultSettleCount,
                           [&] { settled = LastReading(); });
  const bool zero_return = weighing.zero_return();
  const double deadline =
      side.SteadySeconds() + std::chrono::duration<double>(timeout).count();
  for (bool first = true;; first = false) {
    if (!first) side.WaitSeconds(kSettledPaceSeconds);
    // A poll during the pause may have settled the weight, which saves another command.
    if (settled) return *settled;
    Result<Reading> reading = Weigh(resolution);
    // Tested before the weighing's own result, so a settlement reached meanwhile is returned even
    // if this weighing failed.
    if (settled) return *settled;
    if (!reading) return reading;
    const SettleDecision d = weighing.decision();
    // A load that had settled earlier reports no new settlement through the callback, so it is
    // accepted here. Under the zero-return rule it is not, and the loop goes on until the load is
    // settled anew or the time is up.
    if (d == SettleDecision::kStillSettled && !zero_return) return reading;
    if (side.SteadySeconds() >= deadline) {
      std::string reason = "No settled weight within " + SecondsText(timeout) +
                           " s: the last reading was " +
                           LastReadingWords(*reading);
      // Tells the caller that the load was steady, so waiting longer with the same load would not
      // help.
      if (d == SettleDecision::kHeld) {
        reason +=
            ", settled but held back until the scale returns to zero (the "
            "zero-return rule)";
      }
      return Failure{0, reason};
    }
  }
}

// The settings go in one at a time, and the control restarts its run of readings without comparing
// old and new values. Passing the same settings again therefore also discards the readings
// gathered so far.
void Scale::SetSettling(const Settling& s) {
  control_->SetSettleCount(s.count);
  control_->SetSettleTime(static_cast<int32_t>(s.time.count()));
  control_->SetSettleTolerance(s.tolerance);
  control_->SetSettleInUnits(s.tolerance_in_units);
  control_->SetSettleZeroReturn(s.zero_return);
}

Settling Scale::GetSettling() const {
  Settling s;
  s.count = control_->SettleCount();
  s.time = std::chrono::milliseconds(control_->SettleTime());
  s.tolerance = control_->SettleTolerance();
  s.tolerance_in_units = control_->SettleInUnits();
  s.zero_return = control_->SettleZeroReturn();
  return s;
}

Counters Scale::ReadCounters() const {
  const Kolvar& k = *control_;
  Counters c;
  c.requests = k.RequestCount();
  c.good_replies = k.GoodReplyCount();
  c.timeouts = k.TimeoutCount();
  c.malformed_replies = k.MalformedReplyCount();
  c.refused_replies = k.RefusedReplyCount();
  c.link_errors = k.LinkErrorCount();
  c.closings = k.ClosingCount();
  c.reconnections = k.ReconnectionCount();
  c.last_round_trip =
      std::chrono::duration<double, std::milli>(k.LastRoundTrip());
  c.round_trip_99 = std::chrono::duration<double, std::milli>(k.RoundTrip99());
  return c;
}

void Scale::ResetCounters() { control_->ResetCounters(); }

Status Scale::LastStatus() const {
  const Kolvar& k = *control_;
  Status s;
  s.in_motion = k.InMotion() == kTrue;
  s.at_zero = k.AtZero() == kTrue;
  s.ram_error = k.RamError() == kTrue;
  s.eeprom_error = k.EepromError() == kTrue;
  s.under_capacity = k.UnderCapacity() == kTrue;
  s.over_capacity = k.OverCapacity() == kTrue;
  s.rom_error = k.RomError() == kTrue;
  s.calib_error = k.CalibError() == kTrue;
  s.chars = k.StatusChars();
  // The third status character is not there in every reply. ZeroRefusal and TareRefusal test this
  // before they rely on the zero error or the net mode.
  s.has_third_byte = s.chars.size() >= 3;
  s.high_range = k.WtRange() == kvHighRange;
  s.net = k.WtMode() == kvNetMode;
  s.zero_error = k.ZeroError() == kTrue;
  return s;
}

Reading Scale::LastReading() const {
  Reading r;
  r.value = control_->Wt();
  r.units = control_->WtUnits();
  r.text = control_->WtString();
  r.status = LastStatus();
  // During Weigh the resolution asked for wins; otherwise the reading came from the update loop,
  // and the operating mode tells its resolution.
  r.resolution = asked_.value_or(PolledResolution(control_->OpMode()));
  r.time = Kolvar::Impl::Of(*control_).scale_side().reading().weight_time_;
  return r;
}

// An empty handler turns events off, as the listener tests it before each call. A handler may call
// this on itself, because the listener runs a copy.
void Scale::SetOnEvent(std::function<void(Scale&, const Event&)> handler) {
  on_event_ = std::move(handler);
}

namespace {

void AddCommonRefusals(const Status& s, std::vector<std::string>& why) {
  if (s.in_motion) {
    why.emplace_back("the load is in motion (try again once it is stable)");
  }
  if (s.over_capacity) {
    why.emplace_back("the scale is over capacity (take load off)");
  }
  if (s.under_capacity) {
    why.emplace_back(
        "the scale is under capacity (check that the platter is in place)");
  }
}

}  // namespace

// Judges by the status alone. Several reasons may be given together, and an empty list means that
// the status shows none.
std::vector<std::string> ZeroRefusal(const Status& s) {
  std::vector<std::string> why;
  AddCommonRefusals(s, why);
  if (s.has_third_byte && s.zero_error) {
    why.emplace_back(
        "the load lies outside the zero range (zero error: take the load "
        "off, or tare instead)");
  }
  return why;
}

std::vector<std::string> TareRefusal(const Status& s) {
  std::vector<std::string> why;
  AddCommonRefusals(s, why);
  // The centre of zero is the gross weight's, so a tare taken never leaves
  // the scale at zero.
  if (s.at_zero) {
    why.emplace_back(
        "the gross weight is at zero, so there is nothing to tare (a zero "
        "clears a tare)");
  }
  // Staying in gross mode is a consequence when another reason is known, so it is named only if
  // nothing else was found. A moving load in gross mode thus gives the motion reason alone.
  if (why.empty() && s.has_third_byte && !s.net) {
    why.emplace_back(
        "the scale stayed in gross mode (a tare needs a load above zero)");
  }
  return why;
}

}  // namespace kolvar
