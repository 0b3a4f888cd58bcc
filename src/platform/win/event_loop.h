// The Windows host's one loop: waits on handles and on the thread's message
// queue (MsgWaitForMultipleObjectsEx), runs due one-shot timers and posted
// calls, and dispatches window messages, so a control's wait inside a
// windowed application keeps its windows alive. Any handler may run a
// nested pass.
#pragma once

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
#include "kolvar/win_reactor.h"
#include "platform/common/handler_guard.h"
#include "platform/common/loop_timer.h"
#include "platform/common/loop_timers.h"
#include "platform/common/post_queue.h"

namespace kolvar {

class WinEventLoop : public WinReactor, public TimerQueue {
 public:
  using TimerId = WinReactor::TimerId;
  using Clock = LoopClock;
  // One wait takes at most 64 handles, one of them the posted calls'.
  static constexpr std::size_t kMaxWatches = 62;

  WinEventLoop();
  ~WinEventLoop() override;
  WinEventLoop(const WinEventLoop&) = delete;
  WinEventLoop& operator=(const WinEventLoop&) = delete;

  WatchId AddWatch(void* handle, WatchHandler handler) override;
  // A watch that only Run / RunFor deliver, and only when no handler runs
  // beneath them.
  WatchId AddTopLevelWatch(void* handle, WatchHandler handler);
  void SetWatchEnabled(WatchId id, bool enabled) override;
  void RemoveWatch(WatchId id) override;
  TimerId StartTimer(double seconds, std::function<void()> handler) override;
  void CancelTimer(TimerId id) override;
  void Post(std::function<void()> call) override;
  std::function<void(std::function<void()>)> ThreadSafePoster() override;

  // One pass: handles everything pending; when nothing is, first sleeps
  // until a handle is signalled, a message arrives, a timer is due, a call
  // is posted, or `seconds` have passed (0: does not sleep; infinity: no
  // limit). Both of the control's forms of waiting are this one pass.
  void Wait(double seconds);
  void DoEvents() { Wait(0); }
  void Run();
  void RunFor(double seconds);
  void Stop();
  int Depth() const { return depth_; }
  // Passes made so far: a loop with nothing to do makes few.
  uint64_t Passes() const { return passes_; }
  void SetOnHandlerError(std::function<void(std::exception_ptr)> callback);
  // Runs at the start of every pass of Run and RunFor that no handler is
  // beneath: a moment when none of the control's waits is under way.
  void SetOnTopLevelPass(std::function<void()> callback);

 private:
  struct Watch {
    void* handle;
    bool top_level_only;
    bool enabled = true;
    bool dispatching = false;
    uint64_t last_wait = 0;
    WatchHandler handler;
  };
  // The wait set of one pass; one per nesting level, kept between passes.
  struct WaitSet {
    std::vector<void*> handles;
    std::vector<WatchId> ids;
  };

  WatchId Add(void* handle, WatchHandler handler, bool top_level_only);
  void Pass(Clock::duration max_block, bool top_level);
  // Each returns whether it ran a handler.
  bool DispatchWatches(const WaitSet& set, std::size_t first_signalled,
                       uint64_t wait_serial);
  bool DispatchMessages();
  template <typename F>
  void Guarded(F&& f) {
    guard_.Run(std::forward<F>(f));
  }

  std::map<WatchId, std::shared_ptr<Watch>> watches_;
  LoopTimers timers_;
  void* wake_ = nullptr;  // the posted calls' event
  std::shared_ptr<PostQueue> posted_;
  uint64_t next_id_ = 1;
  uint64_t wait_serial_ = 0;
  int depth_ = 0;
  uint64_t passes_ = 0;
  std::vector<std::unique_ptr<WaitSet>> wait_sets_;
  bool last_pass_ran_ = false;
  // A WM_QUIT waits in the queue: it is left there for the application's
  // own loop, and the message queue is not waited on again until the next
  // outermost pass.
  bool quit_pending_ = false;
  std::atomic<bool> stop_{false};
  HandlerGuard guard_;
  std::function<void()> on_top_level_pass_;
};

}  // namespace kolvar
