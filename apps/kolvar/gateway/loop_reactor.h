// The descriptors and timers of a loop's many scales, kept off the host's
// own poll set: every socket of the loop's controls and broker sessions is
// in one epoll set, which the host watches as a single descriptor, and every
// timer in one heap, for which the host holds a single timer. Each pass of
// the host then costs the same with ten scales or a thousand. Posted calls
// go to the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kolvar/posix_host.h"
#include "kolvar/posix_reactor.h"
#include "platform/common/loop_timer.h"

namespace kolvar::gateway {

class LoopReactor : public PosixReactor, public TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using TimerId = PosixReactor::TimerId;

  // Throws std::runtime_error when the system gives no epoll descriptor.
  explicit LoopReactor(PosixHost& host);
  ~LoopReactor() override;
  LoopReactor(const LoopReactor&) = delete;
  LoopReactor& operator=(const LoopReactor&) = delete;

  // As the host's: while a watch's handler runs, that watch is not
  // delivered again.
  WatchId AddWatch(int fd, short events, WatchHandler handler) override;
  void SetWatchEvents(WatchId id, short events) override;
  void RemoveWatch(WatchId id) override;
  // Never earlier than asked; a timer due while another one's handler
  // waits runs from inside that wait, as on the host, down to
  // kMaxNestedTimers handlers deep: below that, timers wait until a
  // handler returns, so that the waits of thousands of scales cannot
  // nest past the thread's stack.
  TimerId StartTimer(double seconds, std::function<void()> handler) override;
  static constexpr int kMaxNestedTimers = 256;
  void CancelTimer(TimerId id) override;
  void Post(std::function<void()> call) override;
  std::function<void(std::function<void()>)> ThreadSafePoster() override;

 private:
  struct Watch {
    int fd;
    short events;
    // In the epoll set now (a watch for no events is left out of it, so a
    // hung-up descriptor does not keep the set ready).
    bool registered = false;
    // A descriptor epoll refuses is watched by the host itself.
    PosixHost::WatchId host_watch = 0;
    bool dispatching = false;
    WatchHandler handler;
  };
  // A timer's slot, used again once the timer has run or been cancelled;
  // its generation tells a cancelled id or an outdated heap entry from the
  // timer that holds the slot now.
  struct TimerSlot {
    std::function<void()> handler;
    uint32_t generation = 1;
    bool armed = false;
  };
  struct Due {
    Clock::time_point deadline;
    // Timers due at the same instant run in the order they were started.
    uint64_t order;
    uint32_t slot;
    uint32_t generation;
  };

  void Register(WatchId id, Watch& w);
  void OnReady();
  void OnTimer();
  void ArmHostTimer();
  // The heap's order: the earliest deadline on top, the first started
  // among equals.
  static bool Later(const Due& a, const Due& b);
  bool Live(const Due& due) const;
  void Release(uint32_t slot);
  // Drops the entries of timers cancelled since: those at the top of the
  // heap, and every one when they have come to outnumber the timers.
  void Prune();

  PosixHost& host_;
  int epoll_fd_ = -1;
  PosixHost::WatchId epoll_watch_ = 0;
  uint64_t next_id_ = 1;
  std::map<WatchId, std::shared_ptr<Watch>> watches_;
  // The watch that holds each descriptor in the epoll set.
  std::map<int, WatchId> by_fd_;
  // The timers without an allocation a timer: slots used again, and a
  // binary heap of when each is due (a cancelled timer's entry stays until
  // it reaches the top or Prune drops it).
  std::vector<TimerSlot> slots_;
  std::vector<uint32_t> free_slots_;
  std::vector<Due> due_;
  std::size_t armed_ = 0;
  uint64_t next_order_ = 0;
  PosixHost::TimerId host_timer_ = 0;
  // Timer handlers running now, each inside the wait of the one before.
  int nested_timers_ = 0;
  Clock::time_point host_timer_at_{};
};

// The host a loop's controls run on: the loop's PosixHost, but with their
// sockets and update timers on the loop's LoopReactor.
class LoopHost : public Host {
 public:
  LoopHost(PosixHost& host, LoopReactor& reactor)
      : host_(host), reactor_(reactor) {}

  bool UserMode() override { return host_.UserMode(); }
  void PropertyChanged(Kolvar& sender, const std::string& name) override {
    host_.PropertyChanged(sender, name);
  }
  void RaiseOnScaleComm(Kolvar& sender) override {
    host_.RaiseOnScaleComm(sender);
  }
  void DoEvents() override { host_.DoEvents(); }
  void WaitForEvents(double seconds) override { host_.WaitForEvents(seconds); }
  float Timer() override { return host_.Timer(); }
  std::unique_ptr<UpdateTimer> CreateUpdateTimer() override;
  std::unique_ptr<SerialPort> CreateSerialPort() override {
    return host_.CreateSerialPort();
  }
  std::unique_ptr<Socket> CreateSocket() override;

 private:
  PosixHost& host_;
  LoopReactor& reactor_;
};

}  // namespace kolvar::gateway
