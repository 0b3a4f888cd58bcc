/*
 * Runs each configured scale on its own thread and brings the running set in line with a new
 * configuration. Gateway owns the workers by name; a worker's thread builds a ScaleStation on the
 * worker's host and stays in its Run until that returns or throws. Destroying a worker posts a
 * stop and joins the thread, so erasing one from the map waits for it.
 */
#include "gateway/gateway.h"

#include <vector>

#include "base/scope_exit.h"
#include "gateway/scale_station.h"

namespace kolvar::gateway {

ScaleWorker::ScaleWorker(const BrokerConfig& broker, const ScaleConfig& scale,
                         Log log)
    : config_(scale) {
  // The thread starts in the body, once all members are constructed, because Main uses config_,
  // host_ and stop_.
  thread_ = std::thread([this, broker, log = std::move(log)]() mutable {
    Main(std::move(broker), std::move(log));
  });
}

ScaleWorker::~ScaleWorker() {
  RequestStop();
  Join();
}

void ScaleWorker::Main(BrokerConfig broker, Log log) {
  const std::string name = config_.name;
  const auto scale_log = [log, name](const std::string& line) {
    log("scale " + name + ": " + line);
  };
  try {
    ScaleStation station(host_, broker, config_, scale_log);
    // The stop is posted to the host, so it runs on this thread, where the
    // station lives.
    stop_ = [&station] { station.Stop(); };
    // Declared after station, so it is destroyed first: stop_ is cleared while the station still
    // exists, and a late stop finds it empty.
    ScopeExit forget([this] { stop_ = nullptr; });
    station.Run();
  } catch (const std::exception& e) {
    scale_log(std::string("stopped by an error: ") + e.what());
  }
}

void ScaleWorker::RequestStop() {
  host_.Post([this] {
    if (stop_) stop_();
  });
}

void ScaleWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

Gateway::Changes Gateway::Apply(const GatewayConfig& config) {
  Changes changes;
  const bool broker_changed = !(config.broker == broker_);
  broker_ = config.broker;
  std::map<std::string, const ScaleConfig*> wanted;
  for (const ScaleConfig& scale : config.scales) wanted[scale.name] = &scale;

  // Every stop is asked for first, so the scales stop side by side.
  std::vector<std::string> leaving;
  for (const auto& [name, worker] : workers_) {
    const auto it = wanted.find(name);
    if (it == wanted.end() || broker_changed ||
        !(it->second->settings == worker->config().settings)) {
      worker->RequestStop();
      leaving.push_back(name);
      if (it == wanted.end()) {
        ++changes.stopped;
      } else {
        ++changes.restarted;
      }
    }
  }
  // Erasing joins the old threads before the loop below starts replacements, so an old and a new
  // worker for one scale don't overlap.
  for (const std::string& name : leaving) workers_.erase(name);
  for (const ScaleConfig& scale : config.scales) {
    if (workers_.count(scale.name) > 0) {
      ++changes.kept;
      continue;
    }
    workers_[scale.name] = std::make_unique<ScaleWorker>(broker_, scale, log_);
  }
  // With 5 scales configured, 2 kept and 1 restarted, 2 were started.
  changes.started =
      static_cast<int>(config.scales.size()) - changes.kept - changes.restarted;
  return changes;
}

void Gateway::StopAll() {
  for (auto& [name, worker] : workers_) worker->RequestStop();
  workers_.clear();
}

}  // namespace kolvar::gateway
