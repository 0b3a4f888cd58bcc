// The POSIX serial port and socket carried on Qt's event loop: descriptor
// watches on QSocketNotifier, one-shot timers on QTimer, posted calls as
// queued invocations.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kolvar/posix_reactor.h"
#include "platform/common/handler_guard.h"
#include "platform/common/loop_timer.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace kolvar {

// Also the timers of the update timer (LoopUpdateTimer).
class QtReactor : public PosixReactor, public TimerQueue {
 public:
  using TimerId = PosixReactor::TimerId;

  QtReactor();
  ~QtReactor() override;
  QtReactor(const QtReactor&) = delete;
  QtReactor& operator=(const QtReactor&) = delete;

  WatchId AddWatch(int fd, short events, WatchHandler handler) override;
  void SetWatchEvents(WatchId id, short events) override;
  void RemoveWatch(WatchId id) override;
  TimerId StartTimer(double seconds, std::function<void()> handler) override;
  void CancelTimer(TimerId id) override;
  void Post(std::function<void()> call) override;
  std::function<void(std::function<void()>)> ThreadSafePoster() override;

  // An exception that escapes a handler (Qt cannot carry one through its
  // loop) is caught where it was dispatched and handed here. Default: one
  // line on stderr.
  void SetOnHandlerError(std::function<void(std::exception_ptr)> callback);
  // Runs f as a handler of this reactor's: exceptions go to the callback.
  void Guarded(const std::function<void()>& f);
  // Handlers of this reactor's now on the stack.
  int Depth() const { return dispatching_; }
  // Handlers run so far.
  uint64_t HandlersRun() const { return handlers_run_; }

 private:
  struct Watch;
  struct PostTarget;

  void Deliver(WatchId id);
  // Turns a watch's notifiers on for the events it asks for, unless its
  // handler is running.
  static void Arm(Watch& w);
  // Qt objects whose signal may be on the stack are deleted only once no
  // handler of ours runs.
  void Retire(std::unique_ptr<QObject> object);
  void DeleteRetired();

  std::map<WatchId, std::shared_ptr<Watch>> watches_;
  std::map<TimerId, std::unique_ptr<QTimer>> timers_;
  std::vector<std::unique_ptr<QObject>> retired_;
  std::shared_ptr<PostTarget> post_target_;
  HandlerGuard guard_;
  uint64_t next_id_ = 1;
  int dispatching_ = 0;
  uint64_t handlers_run_ = 0;
};

}  // namespace kolvar
