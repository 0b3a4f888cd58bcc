// The host's one poll() loop: descriptor watches, one-shot timers and posted
// calls, any of whose handlers may run a nested pass.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/describe_exception.h"
#include "kolvar/posix_reactor.h"
#include "platform/common/handler_guard.h"
#include "platform/common/loop_timer.h"
#include "platform/common/loop_timers.h"
#include "platform/common/post_queue.h"

namespace kolvar {

class PosixEventLoop : public PosixReactor, public TimerQueue {
 public:
  using TimerId = PosixReactor::TimerId;
  using Clock = LoopClock;

  PosixEventLoop();
  ~PosixEventLoop() override;
  PosixEventLoop(const PosixEventLoop&) = delete;
  PosixEventLoop& operator=(const PosixEventLoop&) = delete;

  WatchId AddWatch(int fd, short events, WatchHandler handler) override;
  // A watch that only Run / RunFor deliver, and only when no handler runs
  // beneath them.
  WatchId AddTopLevelWatch(int fd, short events, WatchHandler handler);
  void SetWatchEvents(WatchId id, short events) override;
  void RemoveWatch(WatchId id) override;
  TimerId StartTimer(double seconds, std::function<void()> handler) override;
  void CancelTimer(TimerId id) override;
  // The earliest timer's deadline; Clock::time_point::max() when none.
  Clock::time_point NextDeadline() const { return timers_.Next(); }
  void Post(std::function<void()> call) override;
  std::function<void(std::function<void()>)> ThreadSafePoster() override;

  // Handles every pending event, without waiting for one.
  void DoEvents();
  // One pass that, when nothing is pending, first blocks until a descriptor
  // is ready, a timer is due, a call is posted, or `seconds` have passed
  // (infinity: no limit).
  void WaitForEvents(double seconds);
  // One pass of Run that does not wait, for a loop of another library that
  // waits instead (LoopDescriptor).
  void RunDue();
  void Run();
  void RunFor(double seconds);
  void Stop();
  int Depth() const { return depth_; }
  void SetOnHandlerError(std::function<void(std::exception_ptr)> callback);
  // Runs at the start of every pass of Run and RunFor that no handler is
  // beneath: a moment when none of the control's waits is under way.
  void SetOnTopLevelPass(std::function<void()> callback);

 private:
  struct Watch {
    int fd;
    short events;
    bool top_level_only;
    bool dispatching = false;
    uint64_t last_poll = 0;
    WatchHandler handler;
  };
  // The poll set of one pass; one per nesting level, kept between passes.
  struct PollSet {
    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
  };

  WatchId Add(int fd, short events, WatchHandler handler, bool top_level_only);
  // One pass. `top_level` lets top-level watches in when no pass runs
  // beneath this one.
  void Pass(Clock::duration max_block, bool top_level);
  void DispatchWatches(const std::vector<pollfd>& fds,
                       const std::vector<WatchId>& ids, uint64_t poll_serial);
  template <typename F>
  void Guarded(F&& f) {
    guard_.Run(std::forward<F>(f));
  }

  std::map<WatchId, std::shared_ptr<Watch>> watches_;
  LoopTimers timers_;
  int wake_fd_ = -1;
  std::shared_ptr<PostQueue> posted_;
  uint64_t next_id_ = 1;
  uint64_t poll_serial_ = 0;
  int depth_ = 0;
  std::vector<std::unique_ptr<PollSet>> poll_sets_;
  std::atomic<bool> stop_{false};
  HandlerGuard guard_;
  std::function<void()> on_top_level_pass_;
};

}  // namespace kolvar
