#include "platform/win/event_loop.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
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

// The event is auto-reset: a wait that it ends consumes it.
WinEventLoop::WinEventLoop()
    : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (wake_ == nullptr) {
    throw std::runtime_error("Cannot create the event loop's wake-up event: " +
                             SystemErrorText(GetLastError()));
  }
  posted_ = std::make_shared<PostQueue>([wake = wake_] { SetEvent(wake); });
}

WinEventLoop::~WinEventLoop() {
  posted_->Close([wake = wake_] { CloseHandle(wake); });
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
  timers_.Start(id, seconds, std::move(handler));
  return id;
}

void WinEventLoop::CancelTimer(TimerId id) { timers_.Cancel(id); }

void WinEventLoop::Post(std::function<void()> call) {
  posted_->Push(std::move(call));
}

std::function<void(std::function<void()>)> WinEventLoop::ThreadSafePoster() {
  return PostQueue::Poster(posted_);
}

void WinEventLoop::SetOnHandlerError(
    std::function<void(std::exception_ptr)> callback) {
  guard_.SetOnHandlerError(std::move(callback));
}

void WinEventLoop::Wait(double seconds) { Pass(WaitLimit(seconds), false); }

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
  set.handles.push_back(wake_);
  set.ids.push_back(0);
  for (const auto& [id, w] : watches_) {
    // A watch whose handler is running is left out, or a nested pass would
    // deliver the same signal into it again.
    if (w->dispatching || !w->enabled || (w->top_level_only && !top)) continue;
    set.handles.push_back(w->handle);
    set.ids.push_back(id);
  }

  auto block = max_block;
  if (posted_->Size() > 0 || last_pass_ran_) block = Clock::duration::zero();
  block = timers_.Limit(block);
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
  const auto guarded = [this](auto&& f) { Guarded(f); };
  ran = timers_.RunDue(guarded) || ran;
  ran = posted_->RunQueued(guarded) || ran;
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
    ran = true;
    // w keeps the watch, and so its handler, alive should it be removed.
    Guarded([&] { w->handler(); });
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

}  // namespace kolvar
