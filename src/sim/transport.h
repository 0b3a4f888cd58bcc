// A way for the simulated scale (or a replayed one) to meet a control,
// served on its own thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/descriptors.h"
#include "sim/responder.h"
#include "sim/simulated_scale.h"

namespace kolvar::sim {

// Told what happens on the line ("control connected from ..."); called on
// the transport's thread, so it must not call Stop of the same transport.
using EventLog = std::function<void(const std::string&)>;

class Transport {
 public:
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  virtual ~Transport() = default;

  // Opens the line (throws std::system_error that says what failed) and
  // serves it on a thread of its own. Start and Stop may be called from any
  // thread; Start on a running transport does nothing.
  void Start();
  // Ends every wait of the thread at once, joins it and closes the line.
  // Safe to call more than once.
  void Stop();
  bool running() const { return running_; }

 protected:
  Transport(Responder& scale, EventLog log)
      : scale_(scale), log_(std::move(log)) {}

  virtual void Open() = 0;
  virtual void Serve(const WakePipe& wake) = 0;
  virtual void Close() = 0;
  void Log(const std::string& text) const {
    if (log_) log_(text);
  }

  Responder& scale_;

 private:
  EventLog log_;
  std::mutex control_;
  std::unique_ptr<WakePipe> wake_;
  std::thread thread_;
  std::atomic<std::thread::id> serving_thread_;
  std::atomic<bool> running_ = false;
};

}  // namespace kolvar::sim
