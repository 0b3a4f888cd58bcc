// Calls that a loop runs only between the controls' waits: never inside a
// wait of one of its scales (PosixHost::Delivery::kTopLevelOnly), so a
// command or a stop never lands in the middle of another command's wait.
// One descriptor for the whole loop, however many scales post to it.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "kolvar/posix_host.h"

namespace kolvar::gateway {

class TopLevelCalls {
 public:
  // Throws std::runtime_error when the system gives no descriptor.
  explicit TopLevelCalls(PosixHost& host);
  ~TopLevelCalls();
  TopLevelCalls(const TopLevelCalls&) = delete;
  TopLevelCalls& operator=(const TopLevelCalls&) = delete;

  // From the loop's thread. The call is dropped if `owner` has gone by the
  // time it would run.
  void Post(std::weak_ptr<void> owner, std::function<void()> call);

 private:
  struct Call {
    std::weak_ptr<void> owner;
    std::function<void()> run;
  };
  void RunAll();

  PosixHost& host_;
  int fd_ = -1;
  PosixHost::WatchId watch_ = 0;
  bool signalled_ = false;
  std::deque<Call> calls_;
};

}  // namespace kolvar::gateway
