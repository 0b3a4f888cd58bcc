// The gateway's scales, each on a thread of its own with its own host, so
// that one control's waits never hold up another scale's polling.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "gateway/gateway_config.h"
#include "kolvar/posix_host.h"

namespace kolvar::gateway {

// Takes whole lines from any thread.
using Log = std::function<void(const std::string&)>;

// One scale's thread.
class ScaleWorker {
 public:
  ScaleWorker(const BrokerConfig& broker, const ScaleConfig& scale, Log log);
  // Stops the scale and waits for its thread.
  ~ScaleWorker();
  ScaleWorker(const ScaleWorker&) = delete;
  ScaleWorker& operator=(const ScaleWorker&) = delete;

  // From any thread: the scale stops once its control's current wait ends.
  void RequestStop();
  void Join();

  const ScaleConfig& config() const { return config_; }

 private:
  void Main(BrokerConfig broker, Log log);

  const ScaleConfig config_;
  // Made here and used only by the worker's thread, but for the posted stop,
  // which the host takes from any thread.
  PosixHost host_;
  // Set and called on the worker's thread only, while its station runs.
  std::function<void()> stop_;
  std::thread thread_;
};

class Gateway {
 public:
  explicit Gateway(Log log) : log_(std::move(log)) {}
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
  // did); the others run on untouched.
  Changes Apply(const GatewayConfig& config);
  void StopAll();
  std::size_t size() const { return workers_.size(); }

 private:
  Log log_;
  BrokerConfig broker_;
  std::map<std::string, std::unique_ptr<ScaleWorker>> workers_;
};

}  // namespace kolvar::gateway
