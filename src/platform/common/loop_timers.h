// The one-shot timers of an event loop that runs them itself (the POSIX and
// the Windows loop), and its waits' limits: any timer handler may run a
// nested pass of the loop.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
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

// Kept in one vector that only grows: starting and cancelling timers in
// the steady state (the update timer stopped and started by every request)
// allocates nothing.
class LoopTimers {
 public:
  using TimerId = uint64_t;

  // Runs handler once, `seconds` from now (at once when 0 or less). Ids
  // are never used twice.
  void Start(TimerId id, double seconds, std::function<void()> handler) {
    const auto delay = std::chrono::duration_cast<LoopClock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
    timers_.push_back(Timer{id, LoopClock::now() + delay, std::move(handler)});
    newest_ = std::max(newest_, id);
  }
  void Cancel(TimerId id) {
    const auto it = Find(id);
    if (it != timers_.end()) Erase(it);
  }

  // The earliest deadline; time_point::max() when no timer is set.
  LoopClock::time_point Next() const {
    LoopClock::time_point first = LoopClock::time_point::max();
    for (const Timer& t : timers_) first = std::min(first, t.deadline);
    return first;
  }

  // block, shortened to the time until the next deadline (exact: never
  // earlier than it).
  LoopClock::duration Limit(LoopClock::duration block) const {
    if (timers_.empty()) return block;
    const auto now = LoopClock::now();
    return std::min(block, std::max(LoopClock::duration::zero(), Next() - now));
  }

  // Runs, each through guard, the timers due now, in the order of their
  // deadlines; not those that the handlers start. True when it ran one.
  template <typename Guard>
  bool RunDue(Guard&& guard) {
    if (timers_.empty()) return false;
    bool ran = false;
    const auto now = LoopClock::now();
    const TimerId newest = newest_;
    // One at a time, the earliest first: a handler may start, cancel or
    // run (in a nested pass) any of the others.
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->id <= newest && it->deadline <= now &&
            (due == timers_.end() || it->deadline < due->deadline ||
             (it->deadline == due->deadline && it->id < due->id))) {
          due = it;
        }
      }
      if (due == timers_.end()) return ran;
      std::function<void()> handler = std::move(due->handler);
      Erase(due);
      ran = true;
      guard([&] { handler(); });
    }
  }

 private:
  struct Timer {
    TimerId id;
    LoopClock::time_point deadline;
    std::function<void()> handler;
  };
  std::vector<Timer>::iterator Find(TimerId id) {
    return std::find_if(timers_.begin(), timers_.end(),
                        [id](const Timer& t) { return t.id == id; });
  }
  // Order does not matter: the last timer takes the place of the one gone.
  void Erase(std::vector<Timer>::iterator it) {
    if (it != timers_.end() - 1) *it = std::move(timers_.back());
    timers_.pop_back();
  }

  std::vector<Timer> timers_;
  TimerId newest_ = 0;
};

}  // namespace kolvar
