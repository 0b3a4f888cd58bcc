#include "kolvar/posix_host.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "base/midnight_clock.h"
#include "platform/common/loop_timer.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/loop_descriptor.h"

namespace kolvar {

namespace {

// Seconds on a clock that setting the wall clock does not move; 12 s and 500,000,000 ns give 12.5.
double SteadySeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace

PosixHost::PosixHost()
    : loop_(std::make_unique<PosixEventLoop>()),
      clock_(std::make_unique<MidnightClock>()),
      // Every watch and timer goes through it, so that the descriptor of a
      // foreign loop knows them all, also those set before it was asked for.
      descriptor_(std::make_unique<LoopDescriptor>(*loop_)) {
  // No wait of the control is under way there, so a step of the wall clock
  // is taken up where it cannot cut a wait short.
  loop_->SetOnTopLevelPass([this] { clock_->Reanchor(); });
}

// Defined here because deleting through the unique_ptr members needs the complete loop and clock
// types, which this file includes.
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

// A mapped path wins; otherwise ports count from 1 but ttyS devices from 0, so port 1 gives
// /dev/ttyS0.
std::string PosixHost::SerialPortPath(int16_t port) const {
  const auto it = port_paths_.find(port);
  if (it != port_paths_.end()) return it->second;
  return "/dev/ttyS" + std::to_string(port - 1);
}

void PosixHost::Run() { loop_->Run(); }
void PosixHost::Stop() { loop_->Stop(); }
void PosixHost::RunFor(double seconds) { loop_->RunFor(seconds); }
void PosixHost::Post(std::function<void()> call) {
  descriptor_->Post(std::move(call));
}

PosixHost::WatchId PosixHost::AddWatch(int fd, short events,
                                       WatchHandler handler,
                                       Delivery delivery) {
  return delivery == Delivery::kTopLevelOnly
             ? descriptor_->AddTopLevelWatch(fd, events, std::move(handler))
             : descriptor_->AddWatch(fd, events, std::move(handler));
}

void PosixHost::RemoveWatch(WatchId id) { descriptor_->RemoveWatch(id); }

PosixHost::TimerId PosixHost::StartTimer(double seconds,
                                         std::function<void()> handler) {
  return descriptor_->StartTimer(seconds, std::move(handler));
}

void PosixHost::CancelTimer(TimerId id) { descriptor_->CancelTimer(id); }

int PosixHost::Depth() const { return loop_->Depth(); }

void PosixHost::SetOnHandlerError(HandlerErrorCallback callback) {
  loop_->SetOnHandlerError(std::move(callback));
}

PosixReactor& PosixHost::Reactor() { return *descriptor_; }

int PosixHost::EventDescriptor() { return descriptor_->Descriptor(); }
void PosixHost::RunDue() { descriptor_->RunDue(); }
double PosixHost::SecondsUntilDue() const {
  return descriptor_->SecondsUntilDue();
}

void PosixHost::PropertyChanged(Kolvar& sender, const std::string& name) {
  // With no callback set the notification is dropped.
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
  // The midnight function is handed over uncalled, beside the steady reading, so the clock has
  // both time sources at hand.
  const double seconds =
      clock_->Read(SteadySeconds(), SecondsSinceLocalMidnight);
  // Floats just below 86,400 are 1/128 apart, so 86399.999 would round to 86400; the minimum
  // returns 86399.9921875 instead.
  return std::min(static_cast<float>(seconds), kLastReading);
}

std::unique_ptr<UpdateTimer> PosixHost::CreateUpdateTimer() {
  return std::make_unique<LoopUpdateTimer>(*descriptor_);
}

std::unique_ptr<SerialPort> PosixHost::CreateSerialPort() {
  return MakePosixSerialPort(
      *descriptor_, [this](int16_t port) { return SerialPortPath(port); },
      // The callback of the moment, also one set after the control.
      [this](const SerialDeviceChange& change) {
        if (on_serial_device_changed_) on_serial_device_changed_(change);
      });
}

std::unique_ptr<Socket> PosixHost::CreateSocket() {
  return MakePosixSocket(*descriptor_);
}

}  // namespace kolvar
