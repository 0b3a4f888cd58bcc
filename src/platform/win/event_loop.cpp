#include "platform/win/event_loop.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "base/scope_exit.h"
#include "kolvar/error.h"
#include "platform/win/win_text.h"

namespace kolvar {

namespace {

// Messages dispatched in one pass at most, so a window that posts to itself
// cannot keep the other events waiting.
constexpr int kMessagesPerPass = 64;

}  // namespace

WinReactor::~WinReactor() = default;

// Shared with worker threads, so a post after the loop has gone is dropped
// instead of touching freed memory. The event is auto-reset: a wait that it
// ends consumes it.
struct WinEventLoop::PostQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> calls;
  std::atomic<std::size_t> size{0};
  HANDLE wake = nullptr;
  bool closed = false;

  PostQueue() : wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~PostQueue() {
    if (wake != nullptr) CloseHandle(wake);
  }
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  void Push(std::function<void()> call) {
    std::lock_guard lock(mutex);
    if (closed) return;
    calls.push_back(std::move(call));
    size = calls.size();
    SetEvent(wake);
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

WinEventLoop::WinEventLoop() : posted_(std::make_shared<PostQueue>()) {
  if (posted_->wake == nullptr) {
    throw std::runtime_error("Cannot create the event loop's wake-up event: " +
                             SystemErrorText(GetLastError()));
  }
  on_handler_error_ = [](std::exception_ptr error) {
    std::cerr << "kolvar: an event handler failed: " << DescribeException(error)
              << '\n';
  };
}

WinEventLoop::~WinEventLoop() {
  std::lock_guard lock(posted_->mutex);
  posted_->closed = true;
  posted_->calls.clear();
}

WinReactor::WatchId WinEventLoop::Add(void* handle, WatchHandler handler,
                                      bool top_level_only) {
  if (watches_.size() >= kMaxWatches) {
    throw Error(error_number::kNotSupportedByHost,
                "The Windows host waits on at most " +
                    std::to_string(kMaxWatches) +
                    " handles at once; close a port or a socket first");
  }
  const WatchId id = next_id_++;
  auto watch = std::make_shared<Watch>();
  watch->handle = handle;
  watch->top_level_only = top_level_only;
  watch->handler = std::move(handler);
  watches_[id] = std::move(watch);
  return id;
}

WinReactor::WatchId WinEventLoop::AddWatch(void* handle, WatchHandler handler) {
  return Add(handle, std::move(handler), false);
}

WinReactor::WatchId WinEventLoop::AddTopLevelWatch(void* handle,
                                                   WatchHandler handler) {
  return Add(handle, std::move(handler), true);
}

void WinEventLoop::SetWatchEnabled(WatchId id, bool enabled) {
  const auto it = watches_.find(id);
  if (it != watches_.end()) it->second->enabled = enabled;
}

void WinEventLoop::RemoveWatch(WatchId id) { watches_.erase(id); }

WinReactor::TimerId WinEventLoop::StartTimer(double seconds,
                                             std::function<void()> handler) {
  const TimerId id = next_id_++;
  const auto delay = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::max(0.0, seconds)));
  timers_[id] = Timer{Clock::now() + delay, std::move(handler)};
  return id;
}

void WinEventLoop::CancelTimer(TimerId id) { timers_.erase(id); }

void WinEventLoop::Post(std::function<void()> call) {
  posted_->Push(std::move(call));
}

std::function<void(std::function<void()>)> WinEventLoop::ThreadSafePoster() {
  return [queue = posted_](std::function<void()> call) {
    queue->Push(std::move(call));
  };
}

void WinEventLoop::SetOnHandlerError(
    std::function<void(std::exception_ptr)> callback) {
  on_handler_error_ = std::move(callback);
}

template <typename F>
void WinEventLoop::Guarded(F&& f) {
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

void WinEventLoop::Wait(double seconds) {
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

void WinEventLoop::Run() {
  stop_ = false;
  while (!stop_ && !quit_pending_) Pass(Clock::duration::max(), true);
}

void WinEventLoop::RunFor(double seconds) {
  stop_ = false;
  const auto end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(0.0, seconds)));
  for (auto now = Clock::now(); !stop_ && !quit_pending_ && now < end;
       now = Clock::now()) {
    Pass(end - now, true);
  }
}

void WinEventLoop::Stop() {
  stop_ = true;
  Post([] {});  // wakes a blocked pass
}

void WinEventLoop::SetOnTopLevelPass(std::function<void()> callback) {
  on_top_level_pass_ = std::move(callback);
}

void WinEventLoop::Pass(Clock::duration max_block, bool top_level) {
  // The outermost pass looks at the queue afresh: a WM_QUIT still there
  // keeps the message queue out of the wait (it would end every wait at
  // once) and ends Run; one the application's loop has taken lets it back.
  if (depth_ == 0 && quit_pending_) {
    MSG msg;
    quit_pending_ =
        PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
  }
  ++depth_;
  ++passes_;
  ScopeExit leave([this] { --depth_; });
  const bool top = top_level && depth_ == 1;
  if (top && on_top_level_pass_) on_top_level_pass_();

  if (wait_sets_.size() < static_cast<std::size_t>(depth_)) {
    wait_sets_.push_back(std::make_unique<WaitSet>());
  }
  WaitSet& set = *wait_sets_[depth_ - 1];
  set.handles.clear();
  set.ids.clear();
  set.handles.push_back(posted_->wake);
  set.ids.push_back(0);
  for (const auto& [id, w] : watches_) {
    // A watch whose handler is running is left out, or a nested pass would
    // deliver the same signal into it again.
    if (w->dispatching || !w->enabled || (w->top_level_only && !top)) continue;
    set.handles.push_back(w->handle);
    set.ids.push_back(id);
  }

  auto block = max_block;
  const auto now = Clock::now();
  if (posted_->Size() > 0 || last_pass_ran_) block = Clock::duration::zero();
  for (const auto& [id, t] : timers_) {
    block =
        std::min(block, std::max(Clock::duration::zero(), t.deadline - now));
  }
  DWORD timeout_ms = INFINITE;
  if (block != Clock::duration::max()) {
    // Rounded up: a timer never runs before its deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(block).count();
    timeout_ms = static_cast<DWORD>(
        std::min<long long>(ms, static_cast<long long>(INFINITE) - 1));
  }
  const DWORD count = static_cast<DWORD>(set.handles.size());
  const DWORD wake_mask = quit_pending_ ? 0 : QS_ALLINPUT;
  const DWORD result = MsgWaitForMultipleObjectsEx(
      count, set.handles.data(), timeout_ms, wake_mask, MWMO_INPUTAVAILABLE);
  const uint64_t serial = ++wait_serial_;
  bool ran = false;
  if (result == WAIT_FAILED) {
    const std::string text = SystemErrorText(GetLastError());
    Guarded([&] {
      throw std::runtime_error(
          "The event loop's wait failed (a watched handle was closed before "
          "its watch was removed?): " +
          text);
    });
  } else if (result < WAIT_OBJECT_0 + count) {
    ran = DispatchWatches(set, result - WAIT_OBJECT_0, serial);
  } else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) {
    ran = DispatchWatches(set, result - WAIT_ABANDONED_0, serial);
  }
  if (!quit_pending_) ran = DispatchMessages() || ran;
  ran = DispatchTimers() || ran;
  ran = DispatchPosted() || ran;
  last_pass_ran_ = ran;
}

bool WinEventLoop::DispatchWatches(const WaitSet& set,
                                   std::size_t first_signalled,
                                   uint64_t wait_serial) {
  // The wait names the first signalled handle; the others are looked at
  // without waiting, each just before its turn, so every ready one has its
  // turn in this pass, and an auto-reset handle that a test of it resets is
  // taken only by the watch that handles it (a nested pass in an earlier
  // handler sees it still set).
  bool ran = false;
  for (std::size_t i = first_signalled; i < set.handles.size(); ++i) {
    if (i == 0) continue;  // the posted calls' event
    const auto it = watches_.find(set.ids[i]);
    if (it == watches_.end()) continue;  // removed by an earlier handler
    const std::shared_ptr<Watch> w = it->second;
    // A nested pass waited after this one and has delivered it already.
    if (w->last_wait > wait_serial || w->dispatching || !w->enabled) continue;
    if (i != first_signalled &&
        WaitForSingleObject(set.handles[i], 0) != WAIT_OBJECT_0) {
      continue;
    }
    w->last_wait = wait_serial;
    w->dispatching = true;
    ScopeExit done([&w] { w->dispatching = false; });
    const WatchHandler handler = w->handler;
    ran = true;
    Guarded([&] { handler(); });
  }
  return ran;
}

bool WinEventLoop::DispatchMessages() {
  bool ran = false;
  for (int n = 0; n < kMessagesPerPass; ++n) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) break;
    if (msg.message == WM_QUIT) {
      quit_pending_ = true;
      break;
    }
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    if (msg.message == WM_QUIT) {
      // Taken after all, when the queue emptied in between: put it back.
      PostQuitMessage(static_cast<int>(msg.wParam));
      quit_pending_ = true;
      break;
    }
    ran = true;
    Guarded([&] {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    });
  }
  return ran;
}

bool WinEventLoop::DispatchTimers() {
  if (timers_.empty()) return false;
  bool ran = false;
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
    ran = true;
    Guarded([&] { handler(); });
  }
  return ran;
}

bool WinEventLoop::DispatchPosted() {
  bool ran = false;
  // Only what was queued before this point: a call that posts itself again
  // runs on the next pass, not in an endless loop here.
  for (std::size_t n = posted_->Size(); n > 0; --n) {
    std::function<void()> call;
    if (!posted_->Pop(call)) break;  // a nested pass took the rest
    ran = true;
    Guarded([&] { call(); });
  }
  return ran;
}

}  // namespace kolvar
