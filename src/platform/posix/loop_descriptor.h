// The host's loop seen through one descriptor, for an application whose own
// loop (asyncio, GLib, libuv, Qt) waits instead of Run(). It stands between
// the components and the poll() loop, keeps a copy of the watches they set
// and mirrors them into an epoll set, and the loop's earliest timer into a
// timerfd, with an eventfd for posted calls: the epoll descriptor is
// readable exactly when a pass of the loop has something to do.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "kolvar/posix_reactor.h"
#include "platform/common/loop_timer.h"

namespace kolvar {

class PosixEventLoop;

class LoopDescriptor final : public PosixReactor, public TimerQueue {
 public:
  using TimerId = PosixReactor::TimerId;

  explicit LoopDescriptor(PosixEventLoop& loop);
  ~LoopDescriptor() override;
  LoopDescriptor(const LoopDescriptor&) = delete;
  LoopDescriptor& operator=(const LoopDescriptor&) = delete;

  WatchId AddWatch(int fd, short events, WatchHandler handler) override;
  WatchId AddTopLevelWatch(int fd, short events, WatchHandler handler);
  void SetWatchEvents(WatchId id, short events) override;
  void RemoveWatch(WatchId id) override;
  TimerId StartTimer(double seconds, std::function<void()> handler) override;
  void CancelTimer(TimerId id) override;
  void Post(std::function<void()> call) override;
  std::function<void(std::function<void()>)> ThreadSafePoster() override;

  // The epoll descriptor, made at the first call (later calls return the
  // same one); it stays open as long as the host. Throws kolvar::Error when
  // the system refuses one.
  int Descriptor();
  // One top-level pass that does not wait: what is ready, due or posted.
  void RunDue();
  // Seconds until the earliest timer is due: 0 when one is due or a call is
  // posted, infinity when there is no timer.
  double SecondsUntilDue() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch {
    int fd;
    short events;
  };
  struct Wake;

  WatchId Mirror(WatchId id, int fd, short events);
  // Brings the epoll set's entry for fd in line with the watches on it.
  void Apply(int fd);
  // Arms the timerfd for the earliest deadline, or disarms it.
  void ArmTimer();

  PosixEventLoop& loop_;
  std::map<WatchId, Watch> watches_;
  std::shared_ptr<Wake> wake_;
  int epoll_fd_ = -1;
  int timer_fd_ = -1;
};

}  // namespace kolvar
