// Opens a scale's link, and opens it again with back-off after it failed to
// open or the control closed it (three failed replies in a row). The one
// place in the gateway that reopens a link, so it can hand the work to the
// control once the control reconnects by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gateway/backoff.h"
#include "kolvar/constants.h"
#include "kolvar/posix_reactor.h"
#include "kolvar/scale.h"

namespace kolvar::gateway {

class LinkKeeper {
 public:
  struct Change {
    bool open = false;
    // Why the link is not open, when it is not.
    std::string reason;
    // Until the next attempt; 0 when there is none.
    double retry_seconds = 0;
  };

  // mode is the polling the link gets once open, phase_seconds after it
  // opened, so that scales whose links open together do not poll in step
  // (see poll_phase.h); reopen says whether a closed or unopened link is
  // tried again.
  // Its timers are the loop's (reactor), which bound how deeply the
  // attempts of many scales nest in each other's waits.
  LinkKeeper(PosixReactor& reactor, Scale& scale, KV_OPMODE_ENUM mode,
             double phase_seconds, bool reopen,
             std::function<void(const Change&)> report);
  ~LinkKeeper();
  LinkKeeper(const LinkKeeper&) = delete;
  LinkKeeper& operator=(const LinkKeeper&) = delete;

  // The first attempt, from the host's loop.
  void Start();
  // Events that arrive during an attempt belong to it: its outcome says
  // what they meant.
  bool opening() const { return opening_; }
  // Hands the keeper each event of the scale.
  void OnEvent(int16_t code);
  // No attempts from now on.
  void Stop();

 private:
  void Attempt();
  void Retry(const std::string& reason);
  void StartPolling();

  PosixReactor& reactor_;
  Scale& scale_;
  const KV_OPMODE_ENUM mode_;
  const double phase_seconds_;
  const bool reopen_;
  std::function<void(const Change&)> report_;
  Backoff backoff_;
  PosixReactor::TimerId timer_ = 0;
  PosixReactor::TimerId poll_timer_ = 0;
  bool opening_ = false;
  bool stopped_ = false;
};

}  // namespace kolvar::gateway
