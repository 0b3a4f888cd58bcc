/*
 * Drives a control under test through virtual time, with no real waiting or devices. Every pump
 * call ends in FakeHost::Pass, which counts the pass, moves the clock on, runs the due scheduled
 * actions and then the due timers. Sockets schedule the outcome of a Connect there and the
 * scripted scale schedules its replies, so both arrive only while the code under test pumps. The
 * components log what is done to them for a test to inspect. Timers and sockets hold a reference
 * to the host, so the host must outlive them.
 */
#include "support/fake_host.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "kolvar/error.h"

namespace kolvar::testing {

// ---- timer -----------------------------------------------------------------

FakeTimer::FakeTimer(FakeHost& host) : host_(host) {
  host_.timers_.push_back(this);
}

FakeTimer::~FakeTimer() { std::erase(host_.timers_, this); }

void FakeTimer::Arm() { due_ = host_.Now() + interval_ / 1000.0; }

void FakeTimer::SetEnabled(bool enabled) {
  // Enabling a timer that already runs leaves its due time alone; only the change from off to on
  // starts a fresh interval.
  if (enabled && !enabled_) Arm();
  enabled_ = enabled;
}

void FakeTimer::SetInterval(int32_t milliseconds) {
  interval_ = milliseconds;
  // A new interval counts from now, so time already waited is lost: changed to 500 ms at 2.0 s,
  // the next tick is due at 2.5 s.
  if (enabled_) Arm();
}

void FakeTimer::SetOnTimer(std::function<void()> handler) {
  handler_ = std::move(handler);
}

double FakeTimer::NextTick() const {
  return enabled_ ? due_ : std::numeric_limits<double>::infinity();
}

void FakeTimer::Pass() {
  // The small tolerance absorbs rounding from adding many short passes, which could otherwise
  // delay a tick by one pass.
  if (!enabled_ || host_.Now() + 1e-9 < due_) return;
  // Armed before the handler runs, so a handler that pumps does not get the same tick again, and
  // one that disables the timer has the last word. Counting from now means a long clock jump gives
  // one tick, not a backlog.
  Arm();
  ++ticks;
  if (handler_) handler_();
}

// ---- serial port
// -------------------------------------------------------------

void FakeSerialPort::RequireOpen() const {
  if (!open_) throw ComponentError(error_number::kPortNotOpen);
}

void FakeSerialPort::SetPortOpen(bool open) {
  if (open && open_) throw ComponentError(error_number::kPortAlreadyOpen);
  // Refused before anything changes, so a failed opening leaves the port closed and is not logged.
  if (open && refuse_open) {
    throw ComponentError(error_number::kPortUnavailable,
                         "The device is not available");
  }
  if (!open) RequireOpen();
  open_ = open;
  operations.push_back(open ? "open" : "close");
  if (open) opened_paths.push_back(device_path_);
  lost_.clear();
  if (!open) input_.clear();
}

void FakeSerialPort::Lose(const std::string& reason) {
  // Stored first, so that a handler of the event can already read LostReason.
  lost_ = reason;
  RaiseCommEvent(kEventDcb);
}

void FakeSerialPort::SetCommPort(int16_t port) {
  if (port < 1) throw ComponentError(error_number::kInvalidPortNumber);
  port_ = port;
}

void FakeSerialPort::SetSettings(const std::string& settings) {
  if (refuse_settings)
    throw ComponentError(error_number::kInvalidPropertyValue);
  settings_ = settings;
}

void FakeSerialPort::SetCommID(int32_t) {
  throw ComponentError(error_number::kPropertyReadOnly,
                       "CommID is read-only on this port");
}

void FakeSerialPort::SetOutBufferCount(int16_t) {
  RequireOpen();
  operations.push_back("discard-out");
}

int16_t FakeSerialPort::InBufferCount() const {
  RequireOpen();
  // The count is a 16-bit value, so 40000 waiting bytes are reported as 32767; none are dropped.
  return static_cast<int16_t>(std::min<std::size_t>(input_.size(), 32767));
}

void FakeSerialPort::SetInBufferCount(int16_t) {
  RequireOpen();
  input_.clear();
  operations.push_back("discard-in");
}

void FakeSerialPort::SetOutput(const std::string& data) {
  RequireOpen();
  outputs.push_back(data);
  if (on_output) on_output(data);
}

void FakeSerialPort::SetInputLen(int16_t length) { input_len_ = length; }

std::string FakeSerialPort::Input() {
  RequireOpen();
  std::string data;
  // With a length of 4 and "ABCDEFG" waiting, this returns "ABCD" and keeps "EFG". A length of 0,
  // or one that covers the whole buffer, falls through and takes everything.
  if (input_len_ > 0 && static_cast<std::size_t>(input_len_) < input_.size()) {
    data = input_.substr(0, static_cast<std::size_t>(input_len_));
    input_.erase(0, data.size());
    return data;
  }
  data.swap(input_);
  return data;
}

void FakeSerialPort::RaiseCommEvent(int16_t code) {
  comm_event_ = code;
  if (on_comm_) on_comm_();
}

// ---- socket ----------------------------------------------------------------

void FakeSocket::Close() {
  operations.push_back("close");
  state_ = kClosed;
  input_.clear();
  // Makes the outcome of a Connect still pending stale, so it cannot act on a later connection.
  ++connect_generation_;
}

void FakeSocket::Connect() {
  if (state_ != kClosed) {
    throw ComponentError(error_number::kSocketInvalidOperation);
  }
  operations.push_back("connect");
  state_ = kConnecting;
  const int generation = ++connect_generation_;
  if (accept_after < 0) return;
  host_.After(accept_after, [this, generation] {
    // Connect, Close, Connect takes the generation through 1, 2 and 3; the first action still
    // carries 1 and does nothing. The state test covers changes that leave the generation alone,
    // such as PeerCloses.
    if (generation != connect_generation_ || state_ != kConnecting) return;
    // Read when the outcome is due, not when Connect was called, so a test can still change it in
    // between.
    const int16_t error =
        refuse_connections
            ? static_cast<int16_t>(error_number::kConnectionRefused)
            : connect_error;
    if (error != 0) {
      state_ = kError;
      RaiseError(error);
    } else {
      // Success raises no event; it shows only in State.
      state_ = kConnected;
    }
  });
}

void FakeSocket::PeerCloses() {
  state_ = kPeerClosing;
  if (on_close_) on_close_();
}

void FakeSocket::Listen() {
  if (state_ != kClosed) {
    throw ComponentError(error_number::kSocketInvalidOperation);
  }
  operations.push_back("listen");
  state_ = kListening;
}

void FakeSocket::Accept(int32_t request_id) {
  // A listening socket must be closed before it can accept.
  if (state_ != kClosed) {
    throw ComponentError(error_number::kSocketInvalidOperation);
  }
  operations.push_back("accept " + std::to_string(request_id));
  state_ = kConnected;
}

void FakeSocket::SendData(const std::string& data) {
  if (state_ != kConnected)
    throw ComponentError(error_number::kSocketWrongState);
  sent.push_back(data);
  if (on_send) on_send(data);
}

void FakeSocket::GetData(std::string& data) {
  // Emptied before the swap, or the caller's old text would become received input.
  data.clear();
  data.swap(input_);
}

void FakeSocket::GetData(std::string& data, int32_t max_len) {
  if (max_len <= 0 || static_cast<std::size_t>(max_len) >= input_.size()) {
    GetData(data);
    return;
  }
  data = input_.substr(0, static_cast<std::size_t>(max_len));
  input_.erase(0, static_cast<std::size_t>(max_len));
}

void FakeSocket::RaiseError(int16_t number) {
  if (on_error_) on_error_(number, ErrorText(number));
}

void FakeSocket::RequestConnection(int32_t request_id) {
  if (on_request_) on_request_(request_id);
}

// ---- host ------------------------------------------------------------------

FakeHost::FakeHost() = default;
FakeHost::~FakeHost() = default;

bool FakeHost::UserMode() {
  if (fail_user_mode) throw Error(error_number::kNotSupportedByHost);
  return user_mode;
}

void FakeHost::PropertyChanged(Kolvar&, const std::string& name) {
  property_changes.push_back(name);
}

void FakeHost::RaiseOnScaleComm(Kolvar& sender) {
  events.push_back(sender.ScaleCommEvent());
  if (on_scale_comm) on_scale_comm(sender);
}

void FakeHost::DoEvents() { Pass(seconds_per_pass); }

void FakeHost::WaitForEvents(double seconds) {
  wait_limits.push_back(seconds);
  if (!blocking) {
    Pass(seconds_per_pass);
    return;
  }
  double sleep = seconds > 0 ? seconds : 0.0;
  for (const Scheduled& s : scheduled_) {
    // The nearest deadline wins: with a limit of 3 s, an action due in 0.1 s and a tick due in
    // 0.25 s, the clock moves 0.1 s. An overdue item gives 0, never a step backwards.
    sleep = std::min(sleep, s.at_pass >= 0 ? seconds_per_pass
                                           : std::max(0.0, s.at_time - now_));
  }
  for (const FakeTimer* t : timers_) {
    sleep = std::min(sleep, std::max(0.0, t->NextTick() - now_));
  }
  if (std::isinf(sleep)) {
    throw std::logic_error(
        "FakeHost: a wait without a time limit, and nothing scheduled that "
        "could end it: it would sleep for ever");
  }
  Pass(sleep);
}

void FakeHost::Pass(double seconds) {
  ++passes_;
  now_ += seconds;
  // Take each due action out before running it: it may pump again.
  for (;;) {
    // Searched afresh each round, because an action may add or remove entries. Due actions run in
    // the order they were scheduled, not by due time, and one that an action schedules for now
    // runs in this same pass.
    auto due = std::find_if(scheduled_.begin(), scheduled_.end(),
                            [this](const Scheduled& s) {
                              return s.at_pass >= 0 ? passes_ >= s.at_pass
                                                    : now_ + 1e-9 >= s.at_time;
                            });
    if (due == scheduled_.end()) break;
    auto action = std::move(due->action);
    scheduled_.erase(due);
    action();
  }
  // A copy, since a handler may create or destroy timers; the lookup below skips a timer destroyed
  // meanwhile before its pointer is used.
  const std::vector<FakeTimer*> timers = timers_;
  for (FakeTimer* t : timers) {
    if (std::find(timers_.begin(), timers_.end(), t) != timers_.end())
      t->Pass();
  }
}

float FakeHost::Timer() {
  return static_cast<float>(clock_.Read(
      now_, [this] { return std::fmod(clock_offset_ + now_, 86400.0); }));
}

void FakeHost::SetClock(double seconds_since_midnight) {
  // Makes offset plus now_ equal the given time: 86395 set at now_ 10 stores 86385, and 5 s later
  // the sum is 86400, which Timer wraps to 0.
  clock_offset_ = seconds_since_midnight - now_;
  clock_.Reanchor();
}

void FakeHost::StepWallClock(double seconds) { clock_offset_ += seconds; }

void FakeHost::After(double seconds, std::function<void()> action) {
  // The -1 marks an action scheduled by time; Pass then looks at at_time alone.
  scheduled_.push_back({now_ + seconds, -1, std::move(action)});
}

void FakeHost::OnPass(int pass, std::function<void()> action) {
  scheduled_.push_back({0, pass, std::move(action)});
}

void FakeHost::RunFor(double seconds) {
  // Needs seconds_per_pass above 0, or the end is never reached. The blocking setting plays no
  // part here.
  const double end = now_ + seconds;
  while (now_ + 1e-9 < end) DoEvents();
}

std::unique_ptr<UpdateTimer> FakeHost::CreateUpdateTimer() {
  auto t = std::make_unique<FakeTimer>(*this);
  // The caller owns the component; the host keeps a plain pointer for the test, valid only while
  // the component lives.
  timer = t.get();
  return t;
}

std::unique_ptr<SerialPort> FakeHost::CreateSerialPort() {
  auto p = std::make_unique<FakeSerialPort>(*this);
  serial = p.get();
  return p;
}

std::unique_ptr<Socket> FakeHost::CreateSocket() {
  auto s = std::make_unique<FakeSocket>(*this);
  socket = s.get();
  return s;
}

// ---- scripted scale
// ------------------------------------------------------------

void ScriptedScale::Answer(FakeHost& host, const std::string& command,
                           std::function<void(const std::string&)> deliver) {
  if (command.empty()) return;
  // Logged before the silent test, so unanswered commands are counted too. Only the first letter
  // selects a reply.
  commands.push_back(command[0]);
  if (silent) return;
  const auto reply = replies.find(command[0]);
  if (reply == replies.end()) return;
  const std::string text = reply->second;
  const std::size_t piece = piece_size == 0 ? text.size() : piece_size;
  int pass = host.Passes() + delay_passes;
  // Ten bytes in pieces of 4, asked at pass 100 with a delay of 2, arrive as 4, 4 and 2 bytes on
  // passes 102, 103 and 104.
  for (std::size_t at = 0; at < text.size(); at += piece, ++pass) {
    host.OnPass(pass,
                [deliver, part = text.substr(at, piece)] { deliver(part); });
  }
}

void ScriptedScale::Attach(FakeHost& host, FakeSerialPort& port) {
  // Replaces any earlier on_output. The scale, host and port are captured by reference, so all
  // must outlive the last command and any reply still scheduled.
  port.on_output = [this, &host, &port](const std::string& command) {
    Answer(host, command, [&port](const std::string& b) { port.Receive(b); });
  };
}

void ScriptedScale::Attach(FakeHost& host, FakeSocket& socket) {
  socket.on_send = [this, &host, &socket](const std::string& command) {
    Answer(host, command,
           [&socket](const std::string& b) { socket.Receive(b); });
  };
}

std::string StatusReply(const std::string& status_bytes) {
  return "\n" + status_bytes + "\r\x03";
}

std::string WeightReply(const std::string& weight_field,
                        const std::string& status_bytes) {
  // The weight line ends in CR LF, then comes the same status ending as in StatusReply, closed by
  // the byte 0x03.
  return "\n" + weight_field + "\r\n" + status_bytes + "\r\x03";
}

}  // namespace kolvar::testing
