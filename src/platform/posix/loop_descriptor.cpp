/*
 * Lets a foreign loop wait on one epoll descriptor while the poll() loop underneath still runs the
 * handlers. Calls that set watches and timers go to that loop first and are then reflected here,
 * in the watch map, the epoll set and the timerfd. Until Descriptor() is called there is no epoll
 * set, so only the map and the pending flag are kept, and that first call catches up from them.
 * Once the descriptor turns readable, RunDue() clears the signals, runs a pass and rearms the
 * timer. Only the wake state, guarded by its mutex, is shared with other threads.
 */
#include "platform/posix/loop_descriptor.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "kolvar/error.h"
#include "platform/posix/event_loop.h"

namespace kolvar {

namespace {

// Entries for watched descriptors carry the descriptor number as their tag, at most 2^31 - 1, so
// the two topmost 64-bit values cannot collide with one.
constexpr uint64_t kWakeTag = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kTimerTag = kWakeTag - 1;

// Reads errno, so it has to be called before any cleanup that could change it.
Error SystemError(const std::string& what) {
  return Error(error_number::kNotSupportedByHost,
               "the host's event descriptor: cannot " + what + ": " +
                   std::strerror(errno));
}

// One 8-byte read resets the count of an eventfd or a timerfd and so ends its readiness. Both are
// non-blocking, so with nothing to read it returns at once.
void Drain(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
}

}  // namespace

// Shared with the posters of worker threads, which may outlive the host.
struct LoopDescriptor::Wake {
  std::mutex mutex;
  int fd = -1;
  bool pending = false;

  // The flag is set even without a descriptor; Descriptor() turns it into a write later.
  void Signal() {
    std::lock_guard lock(mutex);
    pending = true;
    const uint64_t one = 1;
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    }
  }
  // Clears the signal before a pass, so a post during the pass signals anew.
  void Take() {
    std::lock_guard lock(mutex);
    pending = false;
    if (fd >= 0) Drain(fd);
  }
  bool Pending() {
    std::lock_guard lock(mutex);
    return pending;
  }
};

LoopDescriptor::LoopDescriptor(PosixEventLoop& loop)
    : loop_(loop), wake_(std::make_shared<Wake>()) {}

LoopDescriptor::~LoopDescriptor() {
  {
    // A worker thread may be inside Signal(). Under the lock, later posts see -1 and cannot write
    // to a number the system has since given to another file.
    std::lock_guard lock(wake_->mutex);
    if (wake_->fd >= 0) close(wake_->fd);
    wake_->fd = -1;
  }
  if (timer_fd_ >= 0) close(timer_fd_);
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

PosixReactor::WatchId LoopDescriptor::Mirror(WatchId id, int fd, short events) {
  watches_[id] = Watch{fd, events};
  Apply(fd);
  return id;
}

PosixReactor::WatchId LoopDescriptor::AddWatch(int fd, short events,
                                               WatchHandler handler) {
  return Mirror(loop_.AddWatch(fd, events, std::move(handler)), fd, events);
}

PosixReactor::WatchId LoopDescriptor::AddTopLevelWatch(int fd, short events,
                                                       WatchHandler handler) {
  return Mirror(loop_.AddTopLevelWatch(fd, events, std::move(handler)), fd,
                events);
}

void LoopDescriptor::SetWatchEvents(WatchId id, short events) {
  loop_.SetWatchEvents(id, events);
  const auto it = watches_.find(id);
  if (it == watches_.end() || it->second.events == events) return;
  it->second.events = events;
  Apply(it->second.fd);
}

void LoopDescriptor::RemoveWatch(WatchId id) {
  loop_.RemoveWatch(id);
  const auto it = watches_.find(id);
  if (it == watches_.end()) return;
  // Copied out because erase() invalidates the iterator; Apply() must run after the erase, so that
  // it counts only the watches left on fd.
  const int fd = it->second.fd;
  watches_.erase(it);
  Apply(fd);
}

PosixReactor::TimerId LoopDescriptor::StartTimer(
    double seconds, std::function<void()> handler) {
  const TimerId id = loop_.StartTimer(seconds, std::move(handler));
  ArmTimer();
  return id;
}

void LoopDescriptor::CancelTimer(TimerId id) {
  loop_.CancelTimer(id);
  // A timer that wakes the foreign loop early costs one empty pass; the
  // timerfd is set right at the end of the next one.
}

void LoopDescriptor::Post(std::function<void()> call) {
  loop_.Post(std::move(call));
  // Signalled after the call is queued: the other way round, a pass could take the signal, find no
  // call and leave it queued without a wake-up.
  wake_->Signal();
}

std::function<void(std::function<void()>)> LoopDescriptor::ThreadSafePoster() {
  // Holds the wake state by shared pointer and not this object, so signalling still works after
  // the object is gone.
  return [poster = loop_.ThreadSafePoster(),
          wake = wake_](std::function<void()> call) {
    poster(std::move(call));
    wake->Signal();
  };
}

int LoopDescriptor::Descriptor() {
  if (epoll_fd_ >= 0) return epoll_fd_;
  const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) throw SystemError("create an epoll set");
  const int timer_fd =
      timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event timer_event{EPOLLIN, {.u64 = kTimerTag}};
  epoll_event wake_event{EPOLLIN, {.u64 = kWakeTag}};
  if (timer_fd < 0 || wake_fd < 0 ||
      epoll_ctl(epoll_fd, EPOLL_CTL_ADD, timer_fd, &timer_event) != 0 ||
      epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &wake_event) != 0) {
    // Built before the closes, which may overwrite errno. The members are still unset here, so a
    // later call starts afresh.
    const Error error = SystemError("make its timer and wake-up descriptors");
    if (timer_fd >= 0) close(timer_fd);
    if (wake_fd >= 0) close(wake_fd);
    close(epoll_fd);
    throw error;
  }
  epoll_fd_ = epoll_fd;
  timer_fd_ = timer_fd;
  {
    // Under the lock a concurrent post either set the flag before this, and is written below, or
    // finds the descriptor and writes itself.
    std::lock_guard lock(wake_->mutex);
    wake_->fd = wake_fd;
    const uint64_t one = 1;
    // Posted before the descriptor existed: due now.
    if (wake_->pending) {
      [[maybe_unused]] ssize_t n = write(wake_fd, &one, sizeof one);
    }
  }
  // Must follow the assignments above, since Apply() and ArmTimer() do nothing while their
  // descriptors are -1.
  for (const auto& [id, watch] : watches_) Apply(watch.fd);
  ArmTimer();
  return epoll_fd_;
}

// Epoll holds one entry per descriptor, so the events of its watches are joined: POLLIN (1) on one
// and POLLOUT (4) on another give 5, and removing the second leaves 1.
void LoopDescriptor::Apply(int fd) {
  if (epoll_fd_ < 0) return;
  short events = 0;
  for (const auto& [id, watch] : watches_) {
    if (watch.fd == fd) events |= watch.events;
  }
  // poll() and epoll share the bit values of these events on Linux.
  const auto wanted =
      static_cast<uint32_t>(events & (POLLIN | POLLOUT | POLLPRI));
  // The entry is deleted, not kept with no events, because epoll reports errors and hang-ups even
  // then and a dead line would keep the foreign loop awake.
  if (wanted == 0) {
    // Gone already when the descriptor was closed first.
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    return;
  }
  epoll_event event{wanted, {.u64 = static_cast<uint64_t>(fd)}};
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event) == 0) return;
  if (errno == ENOENT && epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) == 0) {
    return;
  }
  // A descriptor epoll cannot watch (a regular file): the loop's poll()
  // finds it always ready, and so must the foreign loop.
  if (errno == EPERM) {
    wake_->Signal();
    return;
  }
  throw SystemError("watch descriptor " + std::to_string(fd));
}

void LoopDescriptor::ArmTimer() {
  if (timer_fd_ < 0) return;
  itimerspec spec{};
  // The loop's own deadline: the descriptor never wakes before the loop
  // counts the timer due.
  if (const Clock::time_point first = loop_.NextDeadline();
      first != Clock::time_point::max()) {
    // Split into whole seconds and the rest: 12,345,678,901 ns becomes 12 s and 345,678,901 ns.
    // With no timer the value stays zero, which disarms the timerfd.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        first.time_since_epoch())
                        .count();
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    // An all-zero value would disarm it.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) {
      spec.it_value.tv_nsec = 1;
    }
  }
  timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void LoopDescriptor::RunDue() {
  // Signals are cleared before the pass and the timerfd is set after it, as handlers may post
  // calls or start and cancel timers.
  wake_->Take();
  if (timer_fd_ >= 0) Drain(timer_fd_);
  loop_.RunDue();
  ArmTimer();
}

double LoopDescriptor::SecondsUntilDue() const {
  if (wake_->Pending()) return 0;
  const Clock::time_point first = loop_.NextDeadline();
  if (first == Clock::time_point::max()) {
    return std::numeric_limits<double>::infinity();
  }
  const auto left = first - Clock::now();
  // An overdue deadline gives a negative difference, returned as 0; one 250 ms ahead gives 0.25.
  return std::max(0.0, std::chrono::duration<double>(left).count());
}

}  // namespace kolvar
