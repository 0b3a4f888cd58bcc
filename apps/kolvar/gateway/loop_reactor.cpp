/*
 * Readiness of many descriptors reaches the host as one readable epoll descriptor: OnReady takes
 * the events, finds each watch by the id stored with its registration and calls its handler. A
 * descriptor that epoll refuses gets a watch on the host instead, and its handler is called from
 * there. StartTimer fills a slot and a heap entry, ArmHostTimer keeps one host timer for the
 * earliest live entry, and OnTimer runs what is due and arms again. Nothing here takes a lock, so
 * calls belong on the loop's own thread.
 */
#include "gateway/loop_reactor.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/scope_exit.h"

namespace kolvar::gateway {
namespace {

uint32_t EpollEvents(short events) {
  uint32_t out = 0;
  if ((events & POLLIN) != 0) out |= EPOLLIN;
  if ((events & POLLOUT) != 0) out |= EPOLLOUT;
  if ((events & POLLPRI) != 0) out |= EPOLLPRI;
  return out;
}

short PollEvents(uint32_t events) {
  short out = 0;
  if ((events & EPOLLIN) != 0) out |= POLLIN;
  if ((events & EPOLLOUT) != 0) out |= POLLOUT;
  if ((events & EPOLLPRI) != 0) out |= POLLPRI;
  if ((events & EPOLLHUP) != 0) out |= POLLHUP;
  if ((events & EPOLLERR) != 0) out |= POLLERR;
  return out;
}

// Ready descriptors taken in one call.
constexpr int kBatch = 256;

}  // namespace

LoopReactor::LoopReactor(PosixHost& host) : host_(host) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) {
    throw std::runtime_error(
        std::string("cannot create the loop's epoll descriptor: ") +
        std::strerror(errno));
  }
  epoll_watch_ =
      host_.AddWatch(epoll_fd_, POLLIN, [this](short) { OnReady(); });
}

// The host's timer and the epoll watch call back into this object, so they go first; the epoll
// descriptor is closed only once the host no longer watches its number.
LoopReactor::~LoopReactor() {
  if (host_timer_ != 0) host_.CancelTimer(host_timer_);
  for (const auto& [id, w] : watches_) {
    if (w->host_watch != 0) host_.RemoveWatch(w->host_watch);
  }
  host_.RemoveWatch(epoll_watch_);
  close(epoll_fd_);
}

void LoopReactor::Register(WatchId id, Watch& w) {
  if (w.host_watch != 0) {
    host_.Reactor().SetWatchEvents(w.host_watch, w.events);
    return;
  }
  if (w.events == 0) {
    if (w.registered) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, w.fd, nullptr);
    w.registered = false;
    return;
  }
  epoll_event e{};
  e.events = EpollEvents(w.events);
  e.data.u64 = id;
  // A descriptor that another watch held was closed and its number given
  // again: the old registration went with it.
  const auto holder = by_fd_.find(w.fd);
  if (holder != by_fd_.end() && holder->second != id) {
    const auto old = watches_.find(holder->second);
    if (old != watches_.end()) old->second->registered = false;
  }
  by_fd_[w.fd] = id;
  // MOD fails when the number was closed and opened again under the same watch; ADD then puts it
  // in. ADD fails with EEXIST when the number is still in the set; MOD then gives it this watch's
  // id.
  if (w.registered && epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, w.fd, &e) == 0) {
    return;
  }
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, w.fd, &e) == 0 ||
      (errno == EEXIST && epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, w.fd, &e) == 0)) {
    w.registered = true;
    return;
  }
  // Not for epoll (a regular file, say): the host's poll takes it.
  w.registered = false;
  by_fd_.erase(w.fd);
  const std::weak_ptr<Watch> weak = watches_.at(id);
  w.host_watch = host_.AddWatch(w.fd, w.events, [weak](short revents) {
    // watch keeps the watch, and so its handler, alive should the handler
    // remove it.
    if (const auto watch = weak.lock()) watch->handler(revents);
  });
}

PosixReactor::WatchId LoopReactor::AddWatch(int fd, short events,
                                            WatchHandler handler) {
  const WatchId id = next_id_++;
  auto w = std::make_shared<Watch>();
  w->fd = fd;
  w->events = events;
  w->handler = std::move(handler);
  // In the map before Register, which looks the watch up there with at() when the host has to take
  // the descriptor.
  watches_[id] = w;
  Register(id, *w);
  return id;
}

void LoopReactor::SetWatchEvents(WatchId id, short events) {
  const auto it = watches_.find(id);
  if (it == watches_.end() || it->second->events == events) return;
  it->second->events = events;
  Register(id, *it->second);
}

void LoopReactor::RemoveWatch(WatchId id) {
  const auto it = watches_.find(id);
  if (it == watches_.end()) return;
  Watch& w = *it->second;
  if (w.host_watch != 0) host_.RemoveWatch(w.host_watch);
  // If another watch holds the number now, the registration is that watch's, and deleting it would
  // leave the new socket unheard.
  const auto holder = by_fd_.find(w.fd);
  if (holder != by_fd_.end() && holder->second == id) {
    // Already gone when the descriptor was closed first.
    if (w.registered) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, w.fd, nullptr);
    by_fd_.erase(holder);
  }
  watches_.erase(it);
}

void LoopReactor::OnReady() {
  epoll_event events[kBatch];
  // The timeout of 0 keeps it from blocking. Registrations are level-triggered: with 300 ready,
  // 256 are taken now and the other 44 keep the epoll descriptor readable for a later pass. A
  // failure gives -1, and the loop does not run.
  const int ready = epoll_wait(epoll_fd_, events, kBatch, 0);
  for (int i = 0; i < ready; ++i) {
    const auto it = watches_.find(events[i].data.u64);
    // Removed by an earlier handler.
    if (it == watches_.end()) continue;
    const std::shared_ptr<Watch> w = it->second;
    // The mask is read now, since an earlier handler of the same batch may have narrowed it with
    // SetWatchEvents. Hang-up and error pass whatever the mask.
    const short revents = static_cast<short>(PollEvents(events[i].events) &
                                             (w->events | POLLHUP | POLLERR));
    if (w->dispatching || revents == 0) continue;
    w->dispatching = true;
    ScopeExit done([&w] { w->dispatching = false; });
    // w keeps the watch, and so its handler, alive should the handler
    // remove it.
    w->handler(revents);
  }
}

PosixReactor::TimerId LoopReactor::StartTimer(double seconds,
                                              std::function<void()> handler) {
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(0.0, seconds)));
  uint32_t slot;
  if (free_slots_.empty()) {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
  }
  TimerSlot& t = slots_[slot];
  t.handler = std::move(handler);
  t.armed = true;
  ++armed_;
  due_.push_back(Due{deadline, next_order_++, slot, t.generation});
  std::push_heap(due_.begin(), due_.end(), Later);
  ArmHostTimer();
  // The slot is stored plus one, so the low half is never 0 and 0 can stand for no timer. Slot 4
  // in generation 2 gives 2 in the high half and 5 in the low: 8589934597.
  return (static_cast<TimerId>(t.generation) << 32) | (slot + 1u);
}

void LoopReactor::CancelTimer(TimerId id) {
  const uint64_t low = id & 0xffffffffu;
  if (low == 0 || low > slots_.size()) return;
  const auto slot = static_cast<uint32_t>(low - 1);
  const TimerSlot& t = slots_[slot];
  if (!t.armed || t.generation != static_cast<uint32_t>(id >> 32)) return;
  Release(slot);
  // The host's timer may fire early for nothing; it then re-arms.
}

// The standard heap keeps its largest element in front, so comparing by the later deadline brings
// the earliest there.
bool LoopReactor::Later(const Due& a, const Due& b) {
  if (a.deadline != b.deadline) return a.deadline > b.deadline;
  return a.order > b.order;
}

bool LoopReactor::Live(const Due& due) const {
  const TimerSlot& t = slots_[due.slot];
  return t.armed && t.generation == due.generation;
}

// Must run once for an armed slot, or the slot would be in free_slots_ twice; CancelTimer checks
// for that itself, and OnTimer calls Prune first, which leaves a live entry on top.
void LoopReactor::Release(uint32_t slot) {
  TimerSlot& t = slots_[slot];
  t.handler = nullptr;
  t.armed = false;
  ++t.generation;
  --armed_;
  free_slots_.push_back(slot);
}

void LoopReactor::Prune() {
  if (due_.size() > 2 * armed_ + 64) {
    std::erase_if(due_, [this](const Due& d) { return !Live(d); });
    std::make_heap(due_.begin(), due_.end(), Later);
  }
  while (!due_.empty() && !Live(due_.front())) {
    std::pop_heap(due_.begin(), due_.end(), Later);
    due_.pop_back();
  }
}

void LoopReactor::ArmHostTimer() {
  // Armed again as the innermost handler returns.
  if (nested_timers_ >= kMaxNestedTimers) return;
  Prune();
  if (due_.empty()) return;
  const Clock::time_point first = due_.front().deadline;
  // A host timer that fires too early is harmless: OnTimer finds nothing due and arms again. Only
  // one set for later than the first deadline is replaced.
  if (host_timer_ != 0 && host_timer_at_ <= first) return;
  if (host_timer_ != 0) host_.CancelTimer(host_timer_);
  host_timer_at_ = first;
  const double seconds =
      std::chrono::duration<double>(first - Clock::now()).count();
  host_timer_ = host_.StartTimer(seconds, [this] {
    // Its id is spent; left in place, it would make ArmHostTimer believe that a timer is still
    // pending.
    host_timer_ = 0;
    OnTimer();
  });
}

void LoopReactor::OnTimer() {
  // Whatever a handler leaves (by throwing, or by waiting) is armed again
  // first, so that a wait inside a handler still runs the timers due.
  for (;;) {
    Prune();
    if (due_.empty() || due_.front().deadline > Clock::now()) break;
    const uint32_t slot = due_.front().slot;
    std::pop_heap(due_.begin(), due_.end(), Later);
    due_.pop_back();
    // Moved out, and the slot released, before the call: the handler may start timers, which can
    // reuse the slot or move slots_ in memory, and cancelling its own id finds an outdated
    // generation.
    std::function<void()> handler = std::move(slots_[slot].handler);
    Release(slot);
    ++nested_timers_;
    ScopeExit returned([this] { --nested_timers_; });
    ArmHostTimer();
    handler();
  }
  ArmHostTimer();
}

void LoopReactor::Post(std::function<void()> call) {
  host_.Post(std::move(call));
}

std::function<void(std::function<void()>)> LoopReactor::ThreadSafePoster() {
  return host_.Reactor().ThreadSafePoster();
}

std::unique_ptr<UpdateTimer> LoopHost::CreateUpdateTimer() {
  return std::make_unique<LoopUpdateTimer>(reactor_);
}

std::unique_ptr<Socket> LoopHost::CreateSocket() {
  return MakePosixSocket(reactor_);
}

}  // namespace kolvar::gateway
