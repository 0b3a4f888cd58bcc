#include "kolvar/posix_host.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "base/midnight_clock.h"
#include "platform/common/loop_timer.h"
#include "platform/posix/event_loop.h"

namespace kolvar {

namespace {

double SteadySeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace

PosixHost::PosixHost()
    : loop_(std::make_unique<PosixEventLoop>()),
      clock_(std::make_unique<MidnightClock>()) {
  // No wait of the control is under way there, so a step of the wall clock
  // is taken up where it cannot cut a wait short.
  loop_->SetOnTopLevelPass([this] { clock_->Reanchor(); });
}

PosixHost::~PosixHost() = default;

void PosixHost::SetOnPropertyChanged(
    std::function<void(Kolvar&, const std::string&)> callback) {
  on_property_changed_ = std::move(callback);
}

void PosixHost::SetOnScaleComm(std::function<void(Kolvar&)> callback) {
  on_scale_comm_ = std::move(callback);
}

void PosixHost::SetOnSerialDeviceChanged(SerialDeviceChanged callback) {
  on_serial_device_changed_ = std::move(callback);
}

void PosixHost::MapSerialPort(int16_t port, std::string path) {
  port_paths_[port] = std::move(path);
}

std::string PosixHost::SerialPortPath(int16_t port) const {
  const auto it = port_paths_.find(port);
  if (it != port_paths_.end()) return it->second;
  return "/dev/ttyS" + std::to_string(port - 1);
}

void PosixHost::Run() { loop_->Run(); }
void PosixHost::Stop() { loop_->Stop(); }
void PosixHost::RunFor(double seconds) { loop_->RunFor(seconds); }
void PosixHost::Post(std::function<void()> call) {
  loop_->Post(std::move(call));
}

PosixHost::WatchId PosixHost::AddWatch(int fd, short events,
                                       WatchHandler handler,
                                       Delivery delivery) {
  return delivery == Delivery::kTopLevelOnly
             ? loop_->AddTopLevelWatch(fd, events, std::move(handler))
             : loop_->AddWatch(fd, events, std::move(handler));
}

void PosixHost::RemoveWatch(WatchId id) { loop_->RemoveWatch(id); }

PosixHost::TimerId PosixHost::StartTimer(double seconds,
                                         std::function<void()> handler) {
  return loop_->StartTimer(seconds, std::move(handler));
}

void PosixHost::CancelTimer(TimerId id) { loop_->CancelTimer(id); }

int PosixHost::Depth() const { return loop_->Depth(); }

void PosixHost::SetOnHandlerError(HandlerErrorCallback callback) {
  loop_->SetOnHandlerError(std::move(callback));
}

PosixReactor& PosixHost::Reactor() { return *loop_; }

void PosixHost::PropertyChanged(Kolvar& sender, const std::string& name) {
  if (on_property_changed_) on_property_changed_(sender, name);
}

void PosixHost::RaiseOnScaleComm(Kolvar& sender) {
  if (on_scale_comm_) on_scale_comm_(sender);
}

void PosixHost::DoEvents() { loop_->DoEvents(); }

void PosixHost::WaitForEvents(double seconds) { loop_->WaitForEvents(seconds); }

float PosixHost::Timer() {
  // In single precision the last instants of the day would round up to
  // 86,400, a reading the clock never gives.
  static const float kLastReading = std::nextafter(86400.0f, 0.0f);
  const double seconds =
      clock_->Read(SteadySeconds(), SecondsSinceLocalMidnight);
  return std::min(static_cast<float>(seconds), kLastReading);
}

std::unique_ptr<UpdateTimer> PosixHost::CreateUpdateTimer() {
  return std::make_unique<LoopUpdateTimer>(*loop_);
}

std::unique_ptr<SerialPort> PosixHost::CreateSerialPort() {
  return MakePosixSerialPort(
      *loop_, [this](int16_t port) { return SerialPortPath(port); },
      // The callback of the moment, also one set after the control.
      [this](const SerialDeviceChange& change) {
        if (on_serial_device_changed_) on_serial_device_changed_(change);
      });
}

std::unique_ptr<Socket> PosixHost::CreateSocket() {
  return MakePosixSocket(*loop_);
}

}  // namespace kolvar
