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
#include <string>
#include <vector>

#include "kolvar/kolvar.h"
#include "kolvar/win_host.h"

namespace kolvar::com {

class ThreadHost {
 public:
  // Who answers the ambient UserMode: the object last called, read at each
  // use (a control embedded in a form asks its site).
  class UserModeSource {
   public:
    virtual bool UserMode() = 0;

   protected:
    ~UserModeSource() = default;
  };

  // The thread's host, made by its first control and kept while one lives.
  static std::shared_ptr<ThreadHost> ForThisThread();

  WinHost& host() { return host_; }
  // OnScaleComm of that control runs raise, and its PropertyChanged runs
  // changed with the property's name, until Forget.
  void Route(Kolvar& control, std::function<void()> raise,
             std::function<void(const std::string&)> changed);
  void Forget(Kolvar& control);
  // A control whose last reference went inside one of the host's passes
  // (an OnScaleComm handler that drops it) is deleted after the pass, never
  // under its own code: delete runs at the next pass timer, outside them.
  void DeleteLater(std::function<void()> deletion);
  bool InPass() { return host_.Depth() > 0; }
  // The source of UserMode from now on, until another is set or it is
  // forgotten; without one the host is in run mode.
  void SetUserModeSource(UserModeSource* source) { host_.source = source; }
  void ForgetUserModeSource(UserModeSource* source) {
    if (host_.source == source) host_.source = nullptr;
  }

  ThreadHost();
  ~ThreadHost();
  ThreadHost(const ThreadHost&) = delete;
  ThreadHost& operator=(const ThreadHost&) = delete;

 private:
  static void CALLBACK OnPassTimer(HWND, UINT, UINT_PTR, DWORD);

  // The Windows host with the embedding's own answers: UserMode from the
  // container, the About box as a Win32 dialog.
  class ComHost final : public WinHost {
   public:
    bool UserMode() override {
      return source != nullptr ? source->UserMode() : true;
    }
    void ShowAboutBox(const std::string& version_text) override;

    UserModeSource* source = nullptr;
  };

  ComHost host_;
  UINT_PTR pass_timer_ = 0;
  std::map<Kolvar*, std::function<void()>> routes_;
  std::map<Kolvar*, std::function<void(const std::string&)>> changes_;
  std::vector<std::function<void()>> deletions_;
};

}  // namespace kolvar::com
