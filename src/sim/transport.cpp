/*
 * Runs a derived transport's Serve on its own thread between Open and Close, with control_ keeping
 * Start and Stop from overlapping.
 */
#include "sim/transport.h"

#include <stdexcept>

namespace kolvar::sim {

void Transport::Start() {
  std::lock_guard lock(control_);
  if (running_) return;
  // Made before Open, so a throw here leaves the line unopened.
  auto wake = std::make_unique<WakePipe>();
  Open();
  wake_ = std::move(wake);
  thread_ = std::thread([this, wake = wake_.get()] {
    serving_thread_ = std::this_thread::get_id();
    Serve(*wake);
  });
  running_ = true;
}

void Transport::Stop() {
  // Checked before taking control_, which another thread's Stop may hold while it joins this one.
  if (serving_thread_.load() == std::this_thread::get_id()) {
    throw std::logic_error(
        "a simulator transport cannot be stopped from its own thread");
  }
  std::lock_guard lock(control_);
  if (!running_) return;
  wake_->Wake();
  thread_.join();
  Close();
  wake_.reset();
  serving_thread_ = std::thread::id{};
  running_ = false;
}

}  // namespace kolvar::sim
