// The host of the controls of one apartment thread: one WinHost, so that
// each control's waits also serve the others' timers and links, and its
// OnScaleComm goes to the COM object that owns the control.
#pragma once

#include <functional>
#include <map>
#include <memory>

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

  ThreadHost();

 private:
  WinHost host_;
  std::map<Kolvar*, std::function<void()>> routes_;
};

}  // namespace kolvar::com
