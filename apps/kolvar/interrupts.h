// The ways a command is told to end: Ctrl-C, SIGTERM and SIGHUP (on
// Windows: Ctrl-C, Ctrl-Break, and the console window closing or the
// session ending), and on POSIX a reader of standard output that went away
// (`kolvar watch | head -1`), as calls on the host's loop, so a command
// ends cleanly, also from inside one of the control's waits.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app_host.h"

namespace kolvar::app {

class Interrupts {
 public:
  // Takes the interrupts over for the process. Create it before starting
  // any thread: on POSIX threads inherit the blocked signals, and a signal
  // that reached another thread would end the process at once.
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // False when the system refused: an interrupt then ends the program at
  // once.
  bool caught() const;

  // Runs the handler on the host's loop while it lives.
  class Delivery {
   public:
    Delivery(AppHost& host, AppHost::WatchId watch, AppHost::WatchId output = 0)
        : host_(&host), watch_(watch), output_(output) {}
    ~Delivery() {
      if (host_ == nullptr) return;
      host_->RemoveWatch(watch_);
      host_->RemoveWatch(output_);
    }
    Delivery(Delivery&& other) noexcept
        : host_(std::exchange(other.host_, nullptr)),
          watch_(other.watch_),
          output_(other.output_) {}
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    Delivery& operator=(Delivery&&) = delete;

   private:
    AppHost* host_;
    AppHost::WatchId watch_;
    // Standard output's, 0 for none.
    AppHost::WatchId output_;
  };
  // Runs handler on host's loop, from any pass, once for each interrupt
  // that arrives while the delivery is kept (keep it no longer than the
  // host). One delivery at a time.
  // A reader of standard output that goes away counts once.
  [[nodiscard]] Delivery Deliver(AppHost& host, std::function<void()> handler);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// True once standard output's reader went away while a delivery watched,
// or when output is left unwritten for want of a reader (on Windows, where
// no signal tells it, only the latter).
bool OutputReaderGone();

}  // namespace kolvar::app
