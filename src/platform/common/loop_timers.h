// The one-shot timers of an event loop that runs them itself (the POSIX and
// the Windows loop), and its waits' limits: any timer handler may run a
// nested pass of the loop.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace kolvar {

using LoopClock = std::chrono::steady_clock;

// seconds (0 or less: none) as a time to wait; beyond a year counts as no
// limit (LoopClock::duration::max()), which also keeps the conversion in
// range.
inline LoopClock::duration WaitLimit(double seconds) {
  constexpr double kLongestBlock = 366 * 86400.0;
  if (seconds > kLongestBlock) return LoopClock::duration::max();
  if (seconds <= 0) return LoopClock::duration::zero();
  return std::chrono::duration_cast<LoopClock::duration>(
      std::chrono::duration<double>(seconds));
}

class LoopTimers {
 public:
  using TimerId = uint64_t;

  // Runs handler once, `seconds` from now (at once when 0 or less).
  void Start(TimerId id, double seconds, std::function<void()> handler) {
    const auto delay = std::chrono::duration_cast<LoopClock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
    timers_[id] = Timer{LoopClock::now() + delay, std::move(handler)};
  }
  void Cancel(TimerId id) { timers_.erase(id); }

  // block, shortened to the time until the next deadline (exact: never
  // earlier than it).
  LoopClock::duration Limit(LoopClock::duration block) const {
    if (timers_.empty()) return block;
    const auto now = LoopClock::now();
    for (const auto& [id, t] : timers_) {
      block = std::min(block,
                       std::max(LoopClock::duration::zero(), t.deadline - now));
    }
    return block;
  }

  // Runs, each through guard, the timers due now, in the order of their
  // deadlines. True when it ran one.
  template <typename Guard>
  bool RunDue(Guard&& guard) {
    if (timers_.empty()) return false;
    bool ran = false;
    const auto now = LoopClock::now();
    std::vector<std::pair<LoopClock::time_point, TimerId>> due;
    for (const auto& [id, t] : timers_) {
      if (t.deadline <= now) due.emplace_back(t.deadline, id);
    }
    std::sort(due.begin(), due.end());
    for (const auto& [deadline, id] : due) {
      const auto it = timers_.find(id);
      // Cancelled, or run by a nested pass, meanwhile.
      if (it == timers_.end() || it->second.deadline > now) continue;
      std::function<void()> handler = std::move(it->second.handler);
      timers_.erase(it);
      ran = true;
      guard([&] { handler(); });
    }
    return ran;
  }

 private:
  struct Timer {
    LoopClock::time_point deadline;
    std::function<void()> handler;
  };
  std::map<TimerId, Timer> timers_;
};

}  // namespace kolvar
