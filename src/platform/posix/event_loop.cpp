#include "platform/posix/event_loop.h"

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/scope_exit.h"
#include "kolvar/error.h"

namespace kolvar {

PosixReactor::~PosixReactor() = default;

PosixEventLoop::PosixEventLoop()
    : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_fd_ < 0) {
    throw std::runtime_error(std::string("Cannot create the event loop's "
                                         "wake-up descriptor: ") +
                             std::strerror(errno));
  }
  posted_ = std::make_shared<PostQueue>([fd = wake_fd_] {
    const uint64_t one = 1;
    // A full counter still leaves the descriptor readable, which is all
    // that matters.
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
  });
  // The loop runs on the thread that makes it. Its sleeps end when a timer
  // is due; the kernel's default slack of 50 us would lengthen every pause
  // of the update loop by up to that much.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

PosixEventLoop::~PosixEventLoop() {
  posted_->Close([fd = wake_fd_] { close(fd); });
}

PosixReactor::WatchId PosixEventLoop::Add(int fd, short events,
                                          WatchHandler handler,
                                          bool top_level_only) {
  const WatchId id = next_id_++;
  watches_[id] = std::make_shared<Watch>(
      Watch{fd, events, top_level_only, false, 0, std::move(handler)});
  return id;
}

PosixReactor::WatchId PosixEventLoop::AddWatch(int fd, short events,
                                               WatchHandler handler) {
  return Add(fd, events, std::move(handler), false);
}

PosixReactor::WatchId PosixEventLoop::AddTopLevelWatch(int fd, short events,
                                                       WatchHandler handler) {
  return Add(fd, events, std::move(handler), true);
}

void PosixEventLoop::SetWatchEvents(WatchId id, short events) {
  const auto it = watches_.find(id);
  if (it != watches_.end()) it->second->events = events;
}

void PosixEventLoop::RemoveWatch(WatchId id) { watches_.erase(id); }

PosixReactor::TimerId PosixEventLoop::StartTimer(
    double seconds, std::function<void()> handler) {
  const TimerId id = next_id_++;
  timers_.Start(id, seconds, std::move(handler));
  return id;
}

void PosixEventLoop::CancelTimer(TimerId id) { timers_.Cancel(id); }

void PosixEventLoop::Post(std::function<void()> call) {
  posted_->Push(std::move(call));
}

std::function<void(std::function<void()>)> PosixEventLoop::ThreadSafePoster() {
  return PostQueue::Poster(posted_);
}

void PosixEventLoop::SetOnHandlerError(
    std::function<void(std::exception_ptr)> callback) {
  guard_.SetOnHandlerError(std::move(callback));
}

void PosixEventLoop::DoEvents() { Pass(Clock::duration::zero(), false); }

void PosixEventLoop::WaitForEvents(double seconds) {
  Pass(WaitLimit(seconds), false);
}

void PosixEventLoop::RunDue() { Pass(Clock::duration::zero(), true); }

void PosixEventLoop::Run() {
  stop_ = false;
  while (!stop_) Pass(Clock::duration::max(), true);
}

void PosixEventLoop::RunFor(double seconds) {
  stop_ = false;
  const auto end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(0.0, seconds)));
  for (auto now = Clock::now(); !stop_ && now < end; now = Clock::now()) {
    Pass(end - now, true);
  }
}

void PosixEventLoop::Stop() {
  stop_ = true;
  Post([] {});  // wakes a blocked pass
}

void PosixEventLoop::SetOnTopLevelPass(std::function<void()> callback) {
  on_top_level_pass_ = std::move(callback);
}

void PosixEventLoop::Pass(Clock::duration max_block, bool top_level) {
  ++depth_;
  ScopeExit leave([this] { --depth_; });
  posted_->SetLoopThread(std::this_thread::get_id());
  const bool top = top_level && depth_ == 1;
  if (top && on_top_level_pass_) on_top_level_pass_();

  if (poll_sets_.size() < static_cast<std::size_t>(depth_)) {
    poll_sets_.push_back(std::make_unique<PollSet>());
  }
  PollSet& set = *poll_sets_[depth_ - 1];
  std::vector<pollfd>& fds = set.fds;
  std::vector<WatchId>& ids = set.ids;
  fds.clear();
  ids.clear();
  fds.push_back({-1, POLLIN, 0});  // the wake-up descriptor, below
  ids.push_back(0);
  for (const auto& [id, w] : watches_) {
    // A watch whose handler is running is left out, or a nested pass would
    // deliver the same readiness into it again.
    if (w->dispatching || w->events == 0 || (w->top_level_only && !top)) {
      continue;
    }
    fds.push_back({w->fd, w->events, 0});
    ids.push_back(id);
  }

  auto block = max_block;
  const bool posted = posted_->Size() > 0;
  if (posted) block = Clock::duration::zero();
  // Exact to the nanosecond: never earlier than the deadline.
  block = timers_.Limit(block);
  // The wake-up descriptor only ends a sleep, and is emptied after posts; a
  // pass that cannot sleep learns of posted calls from the queue itself, so
  // ppoll is spared a descriptor (a negative one is skipped).
  if (posted || block != Clock::duration::zero()) fds[0].fd = wake_fd_;
  timespec timeout{};
  timespec* timeout_ptr = nullptr;
  if (block != Clock::duration::max()) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(block).count();
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    timeout_ptr = &timeout;
  }
  const int ready = ppoll(fds.data(), fds.size(), timeout_ptr, nullptr);
  const uint64_t serial = ++poll_serial_;
  if (ready > 0) {
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
    }
    DispatchWatches(fds, ids, serial);
  }
  timers_.RunDue([this](auto&& f) { Guarded(f); });
  posted_->RunQueued([this](auto&& f) { Guarded(f); });
}

void PosixEventLoop::DispatchWatches(const std::vector<pollfd>& fds,
                                     const std::vector<WatchId>& ids,
                                     uint64_t poll_serial) {
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const auto it = watches_.find(ids[i]);
    if (it == watches_.end()) continue;  // removed by an earlier handler
    const std::shared_ptr<Watch> w = it->second;
    // A nested pass polled after this one and has delivered it already.
    if (w->last_poll > poll_serial || w->dispatching) continue;
    const short revents = static_cast<short>(
        fds[i].revents & (w->events | POLLHUP | POLLERR | POLLNVAL));
    if (revents == 0 || w->events == 0) continue;
    w->last_poll = poll_serial;
    w->dispatching = true;
    ScopeExit done([&w] { w->dispatching = false; });
    // w keeps the watch, and so its handler, alive should it be removed.
    Guarded([&] { w->handler(revents); });
  }
}

}  // namespace kolvar
