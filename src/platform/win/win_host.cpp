/*
 * Serves the control on Windows by handing nearly every call to one event loop, which the
 * constructor creates. The serial ports, sockets and update timers made here are all built on that
 * same loop. Time of day comes from a separate clock, which is fed steady time and re-anchored on
 * the loop's top-level passes. Property and scale events bypass the loop and go straight to the
 * stored callbacks.
 */
#include "kolvar/win_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/midnight_clock.h"
#include "platform/common/loop_timer.h"
#include "platform/win/event_loop.h"

namespace kolvar {

namespace {

// Counts from an arbitrary epoch, so only differences between readings mean anything; setting the
// wall clock does not move it.
double SteadySeconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

WinHost::WinHost()
    : loop_(std::make_unique<WinEventLoop>()),
      clock_(std::make_unique<MidnightClock>()) {
  // No wait of the control is under way there, so a step of the wall clock
  // is taken up where it cannot cut a wait short.
  loop_->SetOnTopLevelPass([this] { clock_->Reanchor(); });
}

WinHost::~WinHost() = default;

void WinHost::SetOnPropertyChanged(
    std::function<void(Kolvar&, const std::string&)> callback) {
  on_property_changed_ = std::move(callback);
}

void WinHost::SetOnScaleComm(std::function<void(Kolvar&)> callback) {
  on_scale_comm_ = std::move(callback);
}

void WinHost::MapSerialPort(int16_t port, std::string name) {
  port_names_[port] = std::move(name);
}

// A mapped name is returned exactly as it was given; without one, port 3 becomes "COM3".
std::string WinHost::SerialPortPath(int16_t port) const {
  const auto it = port_names_.find(port);
  if (it != port_names_.end()) return it->second;
  return "COM" + std::to_string(port);
}

void WinHost::Run() { loop_->Run(); }
void WinHost::Stop() { loop_->Stop(); }
void WinHost::RunFor(double seconds) { loop_->RunFor(seconds); }
void WinHost::Post(std::function<void()> call) { loop_->Post(std::move(call)); }

WinHost::WatchId WinHost::AddWatch(void* handle, WatchHandler handler,
                                   Delivery delivery) {
  return delivery == Delivery::kTopLevelOnly
             ? loop_->AddTopLevelWatch(handle, std::move(handler))
             : loop_->AddWatch(handle, std::move(handler));
}

void WinHost::RemoveWatch(WatchId id) { loop_->RemoveWatch(id); }

WinHost::TimerId WinHost::StartTimer(double seconds,
                                     std::function<void()> handler) {
  return loop_->StartTimer(seconds, std::move(handler));
}

void WinHost::CancelTimer(TimerId id) { loop_->CancelTimer(id); }

int WinHost::Depth() const { return loop_->Depth(); }

void WinHost::SetOnHandlerError(HandlerErrorCallback callback) {
  loop_->SetOnHandlerError(std::move(callback));
}

WinReactor& WinHost::Reactor() { return *loop_; }

// Runs the callback before returning, on the caller's stack; with none set the change goes
// unreported.
void WinHost::PropertyChanged(Kolvar& sender, const std::string& name) {
  if (on_property_changed_) on_property_changed_(sender, name);
}

void WinHost::RaiseOnScaleComm(Kolvar& sender) {
  if (on_scale_comm_) on_scale_comm_(sender);
}

void WinHost::DoEvents() { loop_->DoEvents(); }

void WinHost::WaitForEvents(double seconds) { loop_->Wait(seconds); }

float WinHost::Timer() {
  // In single precision the last instants of the day would round up to
  // 86,400, a reading the clock never gives.
  static const float kLastReading = std::nextafter(86400.0f, 0.0f);
  const double seconds =
      clock_->Read(SteadySeconds(), SecondsSinceLocalMidnight);
  // Just below 86,400 a float moves in steps of 1/128, so 86,399.998 would round up to 86,400; the
  // cap turns it into 86,399.9921875.
  return std::min(static_cast<float>(seconds), kLastReading);
}

std::unique_ptr<UpdateTimer> WinHost::CreateUpdateTimer() {
  return std::make_unique<LoopUpdateTimer>(*loop_);
}

// The port gets a lookup, not a finished path, so a name mapped before the lookup runs still
// counts. The lookup holds a bare pointer to this host and must not be called once the host is
// gone.
std::unique_ptr<SerialPort> WinHost::CreateSerialPort() {
  return MakeWinSerialPort(
      *loop_, [this](int16_t port) { return SerialPortPath(port); });
}

std::unique_ptr<Socket> WinHost::CreateSocket() {
  return MakeWinSocket(*loop_);
}

}  // namespace kolvar
