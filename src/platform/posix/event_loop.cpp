#include "platform/posix/event_loop.h"

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/scope_exit.h"
#include "kolvar/error.h"

namespace kolvar {

PosixReactor::~PosixReactor() = default;

// Shared with worker threads, so a post after the loop has gone is dropped
// instead of touching freed memory.
struct PosixEventLoop::PostQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> calls;
  // Read without the lock on every pass.
  std::atomic<std::size_t> size{0};
  int wake_fd = -1;
  bool closed = false;
  // The thread that runs the loop's passes: a call it posts is seen by its
  // next pass without a wake-up.
  std::atomic<std::thread::id> loop_thread{};

  void Push(std::function<void()> call) {
    std::lock_guard lock(mutex);
    if (closed) return;
    calls.push_back(std::move(call));
    size = calls.size();
    if (std::this_thread::get_id() == loop_thread.load()) return;
    const uint64_t one = 1;
    // A full counter still leaves the descriptor readable, which is all
    // that matters.
    [[maybe_unused]] ssize_t n = write(wake_fd, &one, sizeof one);
  }
  std::size_t Size() const { return size; }
  bool Pop(std::function<void()>& call) {
    std::lock_guard lock(mutex);
    if (calls.empty()) return false;
    call = std::move(calls.front());
    calls.pop_front();
    size = calls.size();
    return true;
  }
};

std::string DescribeException(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
    return "no exception";
  } catch (const Error& e) {
    return std::string(e.what()) + " (error " + std::to_string(e.number()) +
           ")";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

PosixEventLoop::PosixEventLoop() : posted_(std::make_shared<PostQueue>()) {
  posted_->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (posted_->wake_fd < 0) {
    throw std::runtime_error(std::string("Cannot create the event loop's "
                                         "wake-up descriptor: ") +
                             std::strerror(errno));
  }
  on_handler_error_ = [](std::exception_ptr error) {
    std::cerr << "kolvar: an event handler failed: " << DescribeException(error)
              << '\n';
  };
  // The loop runs on the thread that makes it. Its sleeps end when a timer
  // is due; the kernel's default slack of 50 us would lengthen every pause
  // of the update loop by up to that much.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

PosixEventLoop::~PosixEventLoop() {
  std::lock_guard lock(posted_->mutex);
  posted_->closed = true;
  close(posted_->wake_fd);
  posted_->calls.clear();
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
  const auto delay = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::max(0.0, seconds)));
  timers_[id] = Timer{Clock::now() + delay, std::move(handler)};
  return id;
}

void PosixEventLoop::CancelTimer(TimerId id) { timers_.erase(id); }

void PosixEventLoop::Post(std::function<void()> call) {
  posted_->Push(std::move(call));
}

std::function<void(std::function<void()>)> PosixEventLoop::ThreadSafePoster() {
  return [queue = posted_](std::function<void()> call) {
    queue->Push(std::move(call));
  };
}

void PosixEventLoop::SetOnHandlerError(
    std::function<void(std::exception_ptr)> callback) {
  on_handler_error_ = std::move(callback);
}

template <typename F>
void PosixEventLoop::Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      if (on_handler_error_) on_handler_error_(error);
    } catch (...) {
      std::cerr << "kolvar: the handler-error callback failed: "
                << DescribeException(std::current_exception()) << '\n';
    }
  }
}

void PosixEventLoop::DoEvents() { Pass(Clock::duration::zero(), false); }

void PosixEventLoop::WaitForEvents(double seconds) {
  // Beyond a year counts as no limit, which also keeps the conversion in
  // range.
  constexpr double kLongestBlock = 366 * 86400.0;
  Clock::duration block = Clock::duration::zero();
  if (seconds > kLongestBlock) {
    block = Clock::duration::max();
  } else if (seconds > 0) {
    block = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(seconds));
  }
  Pass(block, false);
}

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
  posted_->loop_thread = std::this_thread::get_id();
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
  if (!timers_.empty()) {
    const auto now = Clock::now();
    for (const auto& [id, t] : timers_) {
      // Exact to the nanosecond: never earlier than the deadline.
      block =
          std::min(block, std::max(Clock::duration::zero(), t.deadline - now));
    }
  }
  // The wake-up descriptor only ends a sleep, and is emptied after posts; a
  // pass that cannot sleep learns of posted calls from the queue itself, so
  // ppoll is spared a descriptor (a negative one is skipped).
  if (posted || block != Clock::duration::zero()) fds[0].fd = posted_->wake_fd;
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
      [[maybe_unused]] ssize_t n = read(posted_->wake_fd, &count, sizeof count);
    }
    DispatchWatches(fds, ids, serial);
  }
  DispatchTimers();
  DispatchPosted();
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
    const WatchHandler handler = w->handler;
    Guarded([&] { handler(revents); });
  }
}

void PosixEventLoop::DispatchTimers() {
  if (timers_.empty()) return;
  const auto now = Clock::now();
  std::vector<std::pair<Clock::time_point, TimerId>> due;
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
    Guarded([&] { handler(); });
  }
}

void PosixEventLoop::DispatchPosted() {
  // Only what was queued before this point: a call that posts itself again
  // runs on the next pass, not in an endless loop here.
  for (std::size_t n = posted_->Size(); n > 0; --n) {
    std::function<void()> call;
    if (!posted_->Pop(call)) break;  // a nested pass took the rest
    Guarded([&] { call(); });
  }
}

}  // namespace kolvar
