#include "gateway/top_level_calls.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/scope_exit.h"

namespace kolvar::gateway {

TopLevelCalls::TopLevelCalls(PosixHost& host) : host_(host) {
  fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) {
    throw std::runtime_error(
        std::string("cannot create the loop's command descriptor: ") +
        std::strerror(errno));
  }
  watch_ = host_.AddWatch(
      fd_, POLLIN, [this](short) { RunAll(); },
      PosixHost::Delivery::kTopLevelOnly);
}

TopLevelCalls::~TopLevelCalls() {
  host_.RemoveWatch(watch_);
  close(fd_);
}

void TopLevelCalls::Post(std::weak_ptr<void> owner,
                         std::function<void()> call) {
  calls_.push_back(Call{std::move(owner), std::move(call)});
  // One write until the calls have run: the descriptor stays readable.
  if (signalled_) return;
  signalled_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

void TopLevelCalls::RunAll() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
  signalled_ = false;
  // Calls left behind (by a call that threw) run on a later pass.
  ScopeExit rest([this] {
    if (!calls_.empty() && !signalled_) {
      signalled_ = true;
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t w = write(fd_, &one, sizeof one);
    }
  });
  // Only those posted before now: a call that posts again runs on a later
  // pass.
  for (std::size_t left = calls_.size(); left > 0 && !calls_.empty(); --left) {
    Call call = std::move(calls_.front());
    calls_.pop_front();
    if (call.owner.expired()) continue;
    call.run();
  }
}

}  // namespace kolvar::gateway
