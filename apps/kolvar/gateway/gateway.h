// The gateway's scales, on a small set of loop threads (ScaleLoop), each
// host serving many scales: by default one loop a processor. A scale that
// the gateway listens for (link "tcp-server") waits for its scale to
// connect with no end, so it gets a loop of its own. Scales go to the
// loop that serves the fewest; a scale's state lives on its loop.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/gateway_config.h"
#include "gateway/scale_loop.h"

namespace kolvar::gateway {

class Gateway {
 public:
  // The observer, when given, outlives the gateway and hears from every
  // scale (scale_observer.h).
  explicit Gateway(Log log, ScaleObserver* observer = nullptr)
      : log_(std::move(log)), observer_(observer) {}
  ~Gateway() { StopAll(); }
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  struct Changes {
    int started = 0;
    int stopped = 0;
    int restarted = 0;
    int kept = 0;
  };
  // Starts the scales that the configuration adds, stops those it drops and
  // restarts those whose settings changed (every one when the broker's
  // did); the others run on untouched. A scale that no loop could take yet
  // (the system gave no thread) counts as started: StartWaiting tries it
  // again.
  Changes Apply(const GatewayConfig& config);
  // Places the scales that found no loop; true while some still wait.
  bool StartWaiting();
  // Every scale publishes "offline" and disconnects; the loops end.
  void StopAll();
  std::size_t size() const { return scales_.size(); }
  // The loop threads running now.
  std::size_t loops() const { return shared_.size() + own_.size(); }
  // Held, no scale takes the descriptors it starts with (scales that run
  // may still open their links again).
  std::mutex& start_gate() { return start_gate_; }

 private:
  struct Shared {
    std::unique_ptr<ScaleLoop> loop;
    std::size_t scales = 0;
  };
  struct Placed {
    ScaleConfig config;
    // In shared_, or -1 for a loop of its own (in own_), or -2 for none
    // yet.
    int shared = -2;
  };
  static constexpr int kOwnLoop = -1;
  static constexpr int kNoLoop = -2;

  // Starts the scale on a loop; false when no loop could be had.
  bool Place(Placed& placed);
  void Unplace(const std::string& name, Placed& placed);
  std::size_t WantedLoops() const;

  Log log_;
  ScaleObserver* const observer_;
  std::mutex start_gate_;
  BrokerConfig broker_;
  int loop_threads_ = 0;
  int next_loop_ = 0;
  std::vector<Shared> shared_;
  std::map<std::string, std::unique_ptr<ScaleLoop>> own_;
  std::map<std::string, Placed> scales_;
};

}  // namespace kolvar::gateway
