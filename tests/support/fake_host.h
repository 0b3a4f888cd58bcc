// A host for tests: a virtual clock, timers driven by it, and scripted link
// components whose bytes and events arrive on chosen message-pump passes.
// Each DoEvents is one pass and moves the clock on by seconds_per_pass; so is
// each WaitForEvents, unless the host is told to sleep in them (blocking).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/midnight_clock.h"
#include "kolvar/host.h"
#include "kolvar/kolvar.h"

namespace kolvar::testing {

class FakeHost;

class FakeTimer : public UpdateTimer {
 public:
  explicit FakeTimer(FakeHost& host);
  ~FakeTimer() override;
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  int32_t Interval() const override { return interval_; }
  void SetInterval(int32_t milliseconds) override;
  void SetOnTimer(std::function<void()> handler) override;

  // Runs the handler if a tick is due at the host's time.
  void Pass();
  // The host's time of the next tick; infinity while disabled.
  double NextTick() const;
  int ticks = 0;

 private:
  void Arm();
  FakeHost& host_;
  bool enabled_ = false;
  int32_t interval_ = 1000;
  double due_ = 0;
  std::function<void()> handler_;
};

class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(FakeHost&) {}
  bool PortOpen() const override { return open_; }
  void SetPortOpen(bool open) override;
  int16_t CommPort() const override { return port_; }
  void SetCommPort(int16_t port) override;
  std::string Settings() const override { return settings_; }
  void SetSettings(const std::string& settings) override;
  int32_t CommID() const override { return open_ ? 100 + port_ : -1; }
  void SetCommID(int32_t id) override;
  void SetOutBufferCount(int16_t count) override;
  int16_t InBufferCount() const override;
  void SetInBufferCount(int16_t count) override;
  void SetOutput(const std::string& data) override;
  void SetInputLen(int16_t length) override;
  std::string Input() override;
  int16_t CommEvent() const override { return comm_event_; }
  void SetOnComm(std::function<void()> handler) override {
    on_comm_ = std::move(handler);
  }
  std::string LostReason() const override { return open_ ? lost_ : ""; }
  std::string DevicePath() const override { return device_path_; }
  void SetDevicePath(const std::string& path) override { device_path_ = path; }

  // Script.
  void Receive(const std::string& bytes) { input_ += bytes; }
  void RaiseCommEvent(int16_t code);
  // The device goes away as a real port reports it: lost, then OnComm with
  // kEventDcb. Until it is closed it stays lost.
  void Lose(const std::string& reason = "The device was removed");
  // The device path that each "open" of operations used ("" for none).
  std::vector<std::string> opened_paths;
  std::vector<std::string> outputs;     // every Output put, in order
  std::vector<std::string> operations;  // "open", "close", "discard-in", ...
  std::function<void(const std::string&)> on_output;
  bool refuse_open = false;
  bool refuse_settings = false;

 private:
  void RequireOpen() const;
  bool open_ = false;
  int16_t port_ = 1;
  std::string settings_ = "9600,N,8,1";
  std::string input_;
  int16_t input_len_ = 0;
  int16_t comm_event_ = 0;
  std::string lost_;
  std::string device_path_;
  std::function<void()> on_comm_;
};

class FakeSocket : public Socket {
 public:
  explicit FakeSocket(FakeHost& host) : host_(host) {}
  int16_t State() const override { return state_; }
  void Close() override;
  void Connect() override;
  void Listen() override;
  void Accept(int32_t request_id) override;
  void SendData(const std::string& data) override;
  int32_t BytesReceived() const override {
    return static_cast<int32_t>(input_.size());
  }
  void GetData(std::string& data) override;
  void GetData(std::string& data, int32_t max_len) override;
  std::string LocalHostName() const override { return "bench"; }
  std::string LocalIP() const override { return "192.0.2.1"; }
  std::string RemoteHostIP() const override {
    return state_ == kConnected ? "192.0.2.7" : "";
  }
  int32_t LocalPort() const override { return local_port_; }
  void SetLocalPort(int32_t port) override { local_port_ = port; }
  int32_t RemotePort() const override { return remote_port_; }
  void SetRemotePort(int32_t port) override { remote_port_ = port; }
  std::string RemoteHost() const override { return remote_host_; }
  void SetRemoteHost(const std::string& host) override { remote_host_ = host; }
  void SetOnConnectionRequest(ConnectionRequestHandler handler) override {
    on_request_ = std::move(handler);
  }
  void SetOnError(ErrorHandler handler) override {
    on_error_ = std::move(handler);
  }
  void SetOnClose(std::function<void()> handler) override {
    on_close_ = std::move(handler);
  }

  // Script.
  // Seconds after Connect until the peer accepts; negative: never.
  double accept_after = 0.1;
  // When not 0, Connect ends in this error instead, after accept_after.
  int16_t connect_error = 0;
  void Receive(const std::string& bytes) { input_ += bytes; }
  void RaiseError(int16_t number);
  void RequestConnection(int32_t request_id);
  // The peer ends the connection: the state, then the Close event.
  void PeerCloses();
  // Connections refused by the peer from now on, as Connect reports them.
  bool refuse_connections = false;
  std::vector<std::string> sent;
  std::vector<std::string> operations;
  std::function<void(const std::string&)> on_send;

 private:
  FakeHost& host_;
  int16_t state_ = kClosed;
  int32_t local_port_ = 0;
  int32_t remote_port_ = 0;
  std::string remote_host_;
  std::string input_;
  int connect_generation_ = 0;
  ConnectionRequestHandler on_request_;
  ErrorHandler on_error_;
  std::function<void()> on_close_;
};

class FakeHost : public Host {
 public:
  FakeHost();
  ~FakeHost() override;

  bool UserMode() override;
  void PropertyChanged(Kolvar& sender, const std::string& name) override;
  void RaiseOnScaleComm(Kolvar& sender) override;
  void DoEvents() override;
  void WaitForEvents(double seconds) override;
  float Timer() override;
  std::unique_ptr<UpdateTimer> CreateUpdateTimer() override;
  std::unique_ptr<SerialPort> CreateSerialPort() override;
  std::unique_ptr<Socket> CreateSocket() override;

  // False: each WaitForEvents is one pass of seconds_per_pass, as a classic
  // pump that polls. True: a host that sleeps: the pass first moves the
  // clock on to the next action scheduled by time, the next timer tick or
  // the wait's own time limit, whichever comes first (by seconds_per_pass
  // while an action scheduled by pass waits). A wait with no time limit and
  // nothing scheduled would sleep for ever: it throws std::logic_error.
  bool blocking = false;
  // The time limit given to each WaitForEvents, in order.
  std::vector<double> wait_limits;

  // The clock, as seconds since midnight; the virtual time runs on.
  void SetClock(double seconds_since_midnight);
  // Steps the wall clock only, as a daylight-saving change or a time
  // server would: Timer() takes it up at its next midnight.
  void StepWallClock(double seconds);
  double seconds_per_pass = 0.001;
  // Virtual seconds since the host was made; never jumps back.
  double Now() const { return now_; }
  int Passes() const { return passes_; }

  // Runs action on the first pass at or after `seconds` from now.
  void After(double seconds, std::function<void()> action);
  // Runs action on pass number `pass` (counted from the host's start).
  void OnPass(int pass, std::function<void()> action);
  // The host's own message loop, for that much virtual time.
  void RunFor(double seconds);

  bool user_mode = true;
  bool fail_user_mode = false;
  std::vector<std::string> property_changes;
  std::vector<int16_t> events;  // ScaleCommEvent at each OnScaleComm
  std::function<void(Kolvar&)> on_scale_comm;

  // The components the control created (the last of each kind).
  FakeSerialPort* serial = nullptr;
  FakeSocket* socket = nullptr;
  FakeTimer* timer = nullptr;

 private:
  friend class FakeTimer;
  // One pass that first moves the clock on by `seconds`.
  void Pass(double seconds);
  struct Scheduled {
    double at_time;
    int at_pass;
    std::function<void()> action;
  };
  double now_ = 0;
  double clock_offset_ = 0;
  MidnightClock clock_;
  int passes_ = 0;
  std::vector<Scheduled> scheduled_;
  std::vector<FakeTimer*> timers_;
};

// A scripted scale behind a fake component: answers each command letter
// with its reply, a given number of passes later, optionally in pieces.
struct ScriptedScale {
  std::map<char, std::string> replies;
  int delay_passes = 2;
  std::size_t piece_size = 0;  // 0: the whole reply at once
  bool silent = false;
  std::vector<char> commands;  // every command letter received

  void Attach(FakeHost& host, FakeSerialPort& port);
  void Attach(FakeHost& host, FakeSocket& socket);

 private:
  void Answer(FakeHost& host, const std::string& command,
              std::function<void(const std::string&)> deliver);
};

// Reply texts in TQS framing.
std::string StatusReply(const std::string& status_bytes);
std::string WeightReply(const std::string& weight_field,
                        const std::string& status_bytes);

}  // namespace kolvar::testing
