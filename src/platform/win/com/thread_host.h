// The host of the controls of one apartment thread: one WinHost, so that
// each control's waits also serve the others' timers and links, and its
// OnScaleComm goes to the COM object that owns the control. Between the
// control's own waits the thread runs its client's message loop, not the
// host's: a thread timer there gives the host a pass every few
// milliseconds, so the update loop's polls and the links' events go on
// while a form or a script host pumps messages.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kolvar/kolvar.h"
#include "kolvar/win_host.h"

namespace kolvar::com {

class ThreadHost {
 public:
  // The thread's host, made by its first control and kept while one lives.
  static std::shared_ptr<ThreadHost> ForThisThread();

  WinHost& host() { return host_; }
  // OnScaleComm of that control runs raise until Forget.
  void Route(Kolvar& control, std::function<void()> raise);
  void Forget(Kolvar& control);
  // A control whose last reference went inside one of the host's passes
  // (an OnScaleComm handler that drops it) is deleted after the pass, never
  // under its own code: delete runs at the next pass timer, outside them.
  void DeleteLater(std::function<void()> deletion);
  bool InPass() { return host_.Depth() > 0; }

  ThreadHost();
  ~ThreadHost();
  ThreadHost(const ThreadHost&) = delete;
  ThreadHost& operator=(const ThreadHost&) = delete;

 private:
  static void CALLBACK OnPassTimer(HWND, UINT, UINT_PTR, DWORD);

  WinHost host_;
  UINT_PTR pass_timer_ = 0;
  std::map<Kolvar*, std::function<void()>> routes_;
  std::vector<std::function<void()>> deletions_;
};

}  // namespace kolvar::com
