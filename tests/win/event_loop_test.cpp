// The Windows host beyond what every platform's loop does (that is the
// contract suite's, tests/contract): window messages, WM_QUIT, the local
// clock and the COM port names.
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

TEST(WinLoop, WaitForEventsIsWokenByAMessage) {
  WinHost host;
  MessageWindow window;
  const auto start = Clock::now();
  PostMessageW(window.hwnd, WM_APP, 0, 0);
  host.WaitForEvents(30.0);
  EXPECT_EQ(window.received, 1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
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

TEST(WinLoop, SecondsSinceMidnightIsTheLocalClock) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  const double clock = local.wHour * 3600.0 + local.wMinute * 60.0 +
                       local.wSecond + local.wMilliseconds / 1000.0;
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
