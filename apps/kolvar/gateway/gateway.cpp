/*
 * Spreads scales over loop threads and carries a changed configuration over to the scales that
 * run. Apply compares the wanted scales with those in scales_, asks the ones that must go to stop,
 * waits for loops of their own to end, and then calls Place for what needs a loop. Place records
 * in Placed::shared where the scale went, and Unplace reads it to undo that. A scale that found no
 * loop keeps kNoLoop there, which is how StartWaiting finds it later.
 */
#include "gateway/gateway.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace kolvar::gateway {

std::size_t Gateway::WantedLoops() const {
  if (loop_threads_ > 0) return static_cast<std::size_t>(loop_threads_);
  // hardware_concurrency may return 0 when the count is unknown, so at least one loop is asked
  // for.
  return std::max(1u, std::thread::hardware_concurrency());
}

bool Gateway::Place(Placed& placed) {
  const ScaleConfig& scale = placed.config;
  try {
    if (scale.settings.link == LinkKind::kTcpServer) {
      auto loop = std::make_unique<ScaleLoop>("the loop of scale " + scale.name,
                                              "scale-" + scale.name, log_,
                                              start_gate_, observer_);
      loop->Add(broker_, scale);
      own_[scale.name] = std::move(loop);
      placed.shared = kOwnLoop;
      return true;
    }
    // A new loop while there are fewer than wanted and each has a scale.
    const auto idle =
        std::find_if(shared_.begin(), shared_.end(),
                     [](const Shared& s) { return s.scales == 0; });
    if (idle == shared_.end() && shared_.size() < WantedLoops()) {
      // The number only goes up, so a loop's name is not used again even after StopAll.
      ++next_loop_;
      shared_.push_back(Shared{
          std::make_unique<ScaleLoop>("loop " + std::to_string(next_loop_),
                                      "loop-" + std::to_string(next_loop_),
                                      log_, start_gate_, observer_),
          0});
    }
  } catch (const std::exception& e) {
    log_("scale " + scale.name + ": cannot start a loop thread for it (" +
         e.what() + ")" +
         (shared_.empty() || scale.settings.link == LinkKind::kTcpServer
              ? "; trying again every second"
              : "; it shares a running loop"));
    // Without a shared loop to fall back on, the scale stays at kNoLoop for StartWaiting.
    // Otherwise the code below puts it on a loop that already runs.
    if (shared_.empty() || scale.settings.link == LinkKind::kTcpServer) {
      return false;
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < shared_.size(); ++i) {
    // On a tie the earlier loop wins: with 2, 1 and 1 scales the choice is index 1.
    if (shared_[i].scales < shared_[best].scales) best = i;
  }
  shared_[best].loop->Add(broker_, scale);
  ++shared_[best].scales;
  // An index stays right when shared_ grows and moves its elements, and loops leave shared_ only
  // in StopAll, which clears scales_ too.
  placed.shared = static_cast<int>(best);
  return true;
}

void Gateway::Unplace(const std::string& name, Placed& placed) {
  if (placed.shared == kOwnLoop) {
    const auto it = own_.find(name);
    // This only asks. The loop stays in own_ until Apply joins and erases it.
    if (it != own_.end()) it->second->RequestStop();
  } else if (placed.shared >= 0) {
    Shared& shared = shared_[static_cast<std::size_t>(placed.shared)];
    shared.loop->Remove(name);
    --shared.scales;
  }
  placed.shared = kNoLoop;
}

Gateway::Changes Gateway::Apply(const GatewayConfig& config) {
  Changes changes;
  const bool broker_changed = !(config.broker == broker_);
  broker_ = config.broker;
  loop_threads_ = config.loop_threads;
  std::map<std::string, const ScaleConfig*> wanted;
  for (const ScaleConfig& scale : config.scales) wanted[scale.name] = &scale;

  // Every stop is asked for first, so the scales stop side by side. A
  // scale restarts on the loop it ran on, which starts it once its old self
  // has stopped, so the two never hold the broker session at once.
  std::vector<std::string> leaving;
  std::vector<std::string> own_restarts;
  for (auto& [name, placed] : scales_) {
    const auto it = wanted.find(name);
    if (it == wanted.end()) {
      ++changes.stopped;
      Unplace(name, placed);
      leaving.push_back(name);
      continue;
    }
    if (!broker_changed && it->second->settings == placed.config.settings) {
      continue;
    }
    ++changes.restarted;
    const bool own = placed.shared == kOwnLoop ||
                     it->second->settings.link == LinkKind::kTcpServer;
    if (own) {
      Unplace(name, placed);
      own_restarts.push_back(name);
    } else if (placed.shared >= 0) {
      // The scale keeps its loop, so the loop's count and placed.shared stay as they are.
      shared_[static_cast<std::size_t>(placed.shared)].loop->Add(broker_,
                                                                 *it->second);
    }
    // Place reads placed.config, so the new settings must be stored before the restarts below. For
    // a scale still without a loop this is all that happens here, and StartWaiting uses the new
    // settings.
    placed.config = *it->second;
  }
  // A loop of its own ends with its scale.
  const auto end_own = [this](const std::string& name) {
    if (const auto it = own_.find(name); it != own_.end()) {
      it->second->Join();
      own_.erase(it);
    }
  };
  for (const std::string& name : leaving) {
    end_own(name);
    scales_.erase(name);
  }
  for (const std::string& name : own_restarts) {
    // The old loop must be joined and gone first, because Place may store a new one in own_ under
    // the same name.
    end_own(name);
    Place(scales_.at(name));
  }
  for (const ScaleConfig& scale : config.scales) {
    if (scales_.count(scale.name) > 0) {
      ++changes.kept;
      continue;
    }
    Placed& placed = scales_[scale.name];
    placed.config = scale;
    Place(placed);
  }
  changes.started =
      static_cast<int>(config.scales.size()) - changes.kept - changes.restarted;
  return changes;
}

bool Gateway::StartWaiting() {
  bool waiting = false;
  for (auto& [name, placed] : scales_) {
    // A failure does not end the pass: each waiting scale gets its try.
    if (placed.shared == kNoLoop && !Place(placed)) waiting = true;
  }
  return waiting;
}

void Gateway::StopAll() {
  // All loops are asked before any is joined, so they wind down side by side and the wait is not
  // the sum of their stops.
  for (Shared& shared : shared_) shared.loop->RequestStop();
  for (auto& [name, loop] : own_) loop->RequestStop();
  for (Shared& shared : shared_) shared.loop->Join();
  for (auto& [name, loop] : own_) loop->Join();
  own_.clear();
  shared_.clear();
  scales_.clear();
}

}  // namespace kolvar::gateway
