// The Windows host's loop: posted calls, timers, handle watches, window
// messages, nesting, WM_QUIT and handler errors.
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/win_host.h"

namespace kolvar {
namespace {

using Clock = std::chrono::steady_clock;

// A manual-reset event that starts unsignalled. Once set it stays signalled until ResetEvent, so a
// watch handler has to reset it or the next pass finds it ready again.
struct Event {
  Event() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle); }
  HANDLE handle;
};

// A window that only receives messages, and counts them.
struct MessageWindow {
  // Static, because Windows calls it as a plain function with no object. It finds the counter
  // through the window's user data.
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM w,
                                    LPARAM l) {
    if (message == WM_APP) {
      // The user data holds the address of received. Messages sent while CreateWindowExW runs come
      // before that address is stored, but they are not WM_APP and go to DefWindowProcW.
      ++*reinterpret_cast<int*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      return 0;
    }
    return DefWindowProcW(hwnd, message, w, l);
  }
  MessageWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KolvarLoopTest";
    // The result is not checked: when a second window is made in the same process the class is
    // already there, this call fails, and CreateWindowExW uses the class registered earlier.
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, L"KolvarLoopTest", L"", 0, 0, 0, 0, 0,
                           HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // The window keeps a raw pointer into this object, so the object must stay at its address as
    // long as the window lives.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(&received));
  }
  ~MessageWindow() { DestroyWindow(hwnd); }
  HWND hwnd = nullptr;
  int received = 0;
};

TEST(WinLoop, DoEventsRunsEveryPendingPostedCallOnce) {
  WinHost host;
  std::vector<int> ran;
  host.Post([&] { ran.push_back(1); });
  host.Post([&] {
    ran.push_back(2);
    // Queued from inside a pass: runs on the next pass, not this one.
    host.Post([&] { ran.push_back(3); });
  });
  // This pass runs the two calls queued before it, giving {1, 2}. The call that the second one
  // queued waits for the next pass, which makes it {1, 2, 3}.
  host.DoEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  host.DoEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(WinLoop, PostFromAnotherThreadWakesABlockedRun) {
  WinHost host;
  bool ran = false;
  std::thread worker([&] {
    // Only Post is called on the worker. The posted call itself runs on the thread inside Run, so
    // ran needs no lock, and Stop is called from within the loop.
    host.Post([&] {
      ran = true;
      host.Stop();
    });
  });
  host.Run();
  worker.join();
  EXPECT_TRUE(ran);
}

// The control's waits sleep in the loop until an event or their own
// deadline.
constexpr double kLongLimit = 30.0;
// Far below kLongLimit, so a wait that slept to its 30 s limit instead of being woken fails the
// check, while a slow machine still has room.
constexpr auto kWellBeforeTheLimit = std::chrono::seconds(10);

TEST(WinLoop, WaitForEventsEndsAtItsTimeLimitNotBefore) {
  WinHost host;
  const auto start = Clock::now();
  host.WaitForEvents(0.03);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

// Each on a host of its own: a wait right after a pass that ran a handler
// only looks, as its caller checks its flags again anyway.
TEST(WinLoop, WaitForEventsIsWokenByAPostAHandleAndAMessage) {
  // One start time covers all three waits, so a single one that is not woken breaks the limit at
  // the end.
  const auto start = Clock::now();
  {
    WinHost host;
    bool ran = false;
    std::thread poster([&] {
      // The delay lets WaitForEvents go to sleep first, so that the post has to wake it and is not
      // simply found in the queue.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      host.Post([&] { ran = true; });
    });
    host.WaitForEvents(kLongLimit);
    poster.join();
    EXPECT_TRUE(ran);
  }
  {
    WinHost host;
    Event event;
    int signalled = 0;
    host.AddWatch(event.handle, [&] {
      ++signalled;
      ResetEvent(event.handle);
    });
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      SetEvent(event.handle);
    });
    host.WaitForEvents(kLongLimit);
    setter.join();
    EXPECT_EQ(signalled, 1);
  }
  {
    WinHost host;
    MessageWindow window;
    // Posted before the wait, unlike the two cases above: the message is already in this thread's
    // queue when WaitForEvents begins.
    PostMessageW(window.hwnd, WM_APP, 0, 0);
    host.WaitForEvents(kLongLimit);
    EXPECT_EQ(window.received, 1);
  }
  EXPECT_LT(Clock::now() - start, kWellBeforeTheLimit);
}

TEST(WinLoop, TimerRunsOnceNotBeforeItsDeadline) {
  WinHost host;
  const auto start = Clock::now();
  std::vector<Clock::time_point> runs;
  host.StartTimer(0.03, [&] {
    runs.push_back(Clock::now());
    host.Stop();
  });
  host.Run();
  // Runs on for 50 ms after the timer has fired. A timer that repeated every 30 ms would add a
  // second entry to runs here.
  host.RunFor(0.05);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_GE(runs[0] - start, std::chrono::milliseconds(30));
}

TEST(WinLoop, CancelledTimerNeverRuns) {
  WinHost host;
  bool ran = false;
  const auto id = host.StartTimer(0.01, [&] { ran = true; });
  host.CancelTimer(id);
  // Five times the timer's 10 ms, so its deadline is well past when ran is checked.
  host.RunFor(0.05);
  EXPECT_FALSE(ran);
}

TEST(WinLoop, WatchDeliversASignalledHandleUntilItIsReset) {
  WinHost host;
  Event event;
  int delivered = 0;
  host.AddWatch(event.handle, [&] {
    ++delivered;
    ResetEvent(event.handle);
  });
  host.DoEvents();
  EXPECT_EQ(delivered, 0);
  SetEvent(event.handle);
  host.DoEvents();
  EXPECT_EQ(delivered, 1);
  host.DoEvents();
  EXPECT_EQ(delivered, 1) << "reset by its handler";
}

TEST(WinLoop, EveryReadyHandleHasItsTurnInOnePass) {
  WinHost host;
  Event first;
  Event second;
  std::vector<int> order;
  host.AddWatch(first.handle, [&] {
    order.push_back(1);
    ResetEvent(first.handle);
  });
  host.AddWatch(second.handle, [&] {
    order.push_back(2);
    ResetEvent(second.handle);
  });
  // Signalled in the reverse of the order they were added. The expected {1, 2} shows that turns
  // follow the AddWatch calls, not the signals.
  SetEvent(second.handle);
  SetEvent(first.handle);
  host.DoEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(WinLoop, NestedDoEventsRunsOtherEventsButNotTheRunningWatch) {
  WinHost host;
  Event event;
  int outer_runs = 0;
  bool posted_ran = false;
  host.AddWatch(event.handle, [&] {
    ++outer_runs;
    host.Post([&] { posted_ran = true; });
    // Still signalled: a nested pass must not deliver it into itself.
    for (int i = 0; i < 5; ++i) host.DoEvents();
    ResetEvent(event.handle);
  });
  SetEvent(event.handle);
  host.DoEvents();
  // The event stays signalled through all five nested passes, so a loop that delivered a running
  // watch again would count more than 1.
  EXPECT_EQ(outer_runs, 1);
  EXPECT_TRUE(posted_ran);
}

TEST(WinLoop, TopLevelWatchIsNeverDeliveredInsideDoEvents) {
  WinHost host;
  Event event;
  int delivered = 0;
  host.AddWatch(
      event.handle,
      [&] {
        ++delivered;
        ResetEvent(event.handle);
        host.Stop();
      },
      WinHost::Delivery::kTopLevelOnly);
  SetEvent(event.handle);
  // Two passes with the event set deliver nothing. The signal is not lost, because only the
  // handler resets it, and Run then delivers it.
  host.DoEvents();
  host.DoEvents();
  EXPECT_EQ(delivered, 0);
  host.Run();
  EXPECT_EQ(delivered, 1);
}

TEST(WinLoop, WindowMessagesAreDispatchedInsideDoEvents) {
  WinHost host;
  MessageWindow window;
  ASSERT_NE(window.hwnd, nullptr);
  PostMessageW(window.hwnd, WM_APP, 0, 0);
  PostMessageW(window.hwnd, WM_APP, 0, 0);
  host.DoEvents();
  EXPECT_EQ(window.received, 2);
}

TEST(WinLoop, WmQuitEndsRunAndStaysForTheApplicationsLoop) {
  WinHost host;
  bool later_ran = false;
  // Posted through the host so that the quit message arises while Run is already going.
  host.Post([] { PostQuitMessage(7); });
  host.StartTimer(5.0, [&] { later_ran = true; });
  host.Run();
  EXPECT_FALSE(later_ran);
  MSG msg;
  // PM_REMOVE proves that the loop left the message in the queue, and also takes it out, so that
  // it cannot end the loop of a later test on this thread.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

// A WM_QUIT left for the application's loop keeps the message queue out of
// the control's waits, which would otherwise each end at once.
TEST(WinLoop, AWaitWhileAQuitIsPendingSleepsToItsLimit) {
  WinHost host;
  PostQuitMessage(3);
  host.DoEvents();  // sees the quit, and leaves it in the queue
  const auto start = Clock::now();
  // Three full waits of 50 ms add up to the 150 ms checked below. If the pending quit ended each
  // wait at once, the total would be close to zero.
  for (int i = 0; i < 3; ++i) host.WaitForEvents(0.05);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(WinLoop, HandlerExceptionGoesToTheErrorCallbackAndTheLoopGoesOn) {
  WinHost host;
  std::string seen;
  host.SetOnHandlerError([&](std::exception_ptr error) {
    try {
      // An exception_ptr cannot be read directly, so the callback throws it again to reach the
      // message.
      std::rethrow_exception(error);
    } catch (const Error& e) {
      seen = e.what();
    }
  });
  bool next_ran = false;
  host.Post([] { throw ComponentError(8010, "device gone"); });
  host.Post([&] { next_ran = true; });
  host.DoEvents();
  EXPECT_EQ(seen, "device gone");
  EXPECT_TRUE(next_ran);
}

TEST(WinLoop, UpdateTimerTicksAfterIntervalAndNeverWhileDisabled) {
  WinHost host;
  auto timer = host.CreateUpdateTimer();
  std::vector<Clock::time_point> ticks;
  timer->SetOnTimer([&] { ticks.push_back(Clock::now()); });
  timer->SetInterval(25);
  // Longer than the 25 ms interval, so an interval set on a timer that is not enabled must not
  // tick by itself.
  host.RunFor(0.04);
  EXPECT_TRUE(ticks.empty());

  const auto enabled_at = Clock::now();
  timer->SetEnabled(true);
  ASSERT_TRUE([&] {
    // The bound on passes ends the test when ticks fail to come. The assertion guards ticks[0] and
    // ticks[1] below.
    for (int i = 0; i < 5000 && ticks.size() < 2; ++i) host.DoEvents();
    return ticks.size() >= 2;
  }());
  EXPECT_GE(ticks[0] - enabled_at, std::chrono::milliseconds(25));
  EXPECT_GE(ticks[1] - ticks[0], std::chrono::milliseconds(25));

  timer->SetEnabled(false);
  // Counted after disabling, then compared after 60 ms, which is room for two more ticks.
  const std::size_t seen = ticks.size();
  host.RunFor(0.06);
  EXPECT_EQ(ticks.size(), seen);
}

TEST(WinLoop, TimerIsSecondsSinceMidnight) {
  WinHost host;
  const float t = host.Timer();
  EXPECT_GE(t, 0.0f);
  EXPECT_LT(t, 86400.0f);
  EXPECT_NEAR(t, SecondsSinceLocalMidnight(), 1.0);
  SYSTEMTIME local;
  GetLocalTime(&local);
  const double clock = local.wHour * 3600.0 + local.wMinute * 60.0 +
                       local.wSecond + local.wMilliseconds / 1000.0;
  // The tolerance of one second covers the time that passes between the two clock readings.
  EXPECT_NEAR(SecondsSinceLocalMidnight(), clock, 1.0);
}

TEST(WinLoop, PortNumbersMapToComNames) {
  WinHost host;
  EXPECT_EQ(host.SerialPortPath(1), "COM1");
  EXPECT_EQ(host.SerialPortPath(12), "COM12");
  // Mapping port 1 changes that number alone: port 2 still gives COM2.
  host.MapSerialPort(1, "COM7");
  EXPECT_EQ(host.SerialPortPath(1), "COM7");
  EXPECT_EQ(host.SerialPortPath(2), "COM2");
}

}  // namespace
}  // namespace kolvar
