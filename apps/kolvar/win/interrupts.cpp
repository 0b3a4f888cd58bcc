// Interrupts on Windows: a console control handler, which the system runs
// on a thread of its own, sets an event that the host's loop watches.
#include "interrupts.h"

#include <windows.h>

#include <atomic>
#include <cerrno>

#include "standard_output.h"

namespace kolvar::app {

struct Interrupts::State {
  HANDLE event = nullptr;
  bool caught = false;
};

namespace {

// The handler has no argument to find its state by; one Interrupts at a
// time owns it.
std::atomic<HANDLE> g_event{nullptr};

// One event for the whole process, never closed: the system runs the
// handler on a thread of its own, which may still signal the event after
// the Interrupts that it served has gone.
HANDLE ProcessInterruptEvent() {
  static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

// After a close, logoff or shutdown event the system ends the process as
// soon as the handler returns, or after about this long: the handler holds
// on meanwhile, so that the command ends cleanly, and its exit ends the
// process with this thread in it.
constexpr DWORD kGraceMilliseconds = 5000;

BOOL WINAPI OnConsoleControl(DWORD type) {
  const HANDLE event = g_event.load();
  if (event == nullptr) return FALSE;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      SetEvent(event);
      return TRUE;  // handled: the loop ends the command
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(event);
      Sleep(kGraceMilliseconds);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

Interrupts::Interrupts() : state_(std::make_shared<State>()) {
  state_->event = ProcessInterruptEvent();
  if (state_->event == nullptr) return;
  // An interrupt that came after the last owner had gone is not this one's.
  ResetEvent(state_->event);
  g_event = state_->event;
  state_->caught = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

Interrupts::~Interrupts() {
  if (state_->caught) SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_event = nullptr;
}

bool Interrupts::caught() const { return state_->caught; }

Interrupts::Delivery Interrupts::Deliver(AppHost& host,
                                         std::function<void()> handler) {
  if (!state_->caught) return Delivery(host, 0);
  // Auto-reset: the wait that sees it consumes it.
  return Delivery(host, host.AddWatch(state_->event, std::move(handler)));
}

// Windows has no SIGPIPE: a write to a pipe without a reader fails. Not
// every C runtime names that failure EPIPE (Wine's says EINVAL), and a
// pipe has no full disk: a failed write to one is a reader gone.
bool OutputReaderGone() {
  if (StandardOutputError().empty()) return false;
  return StandardOutputErrno() == EPIPE ||
         GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

}  // namespace kolvar::app
