// An error that ends a connection while received bytes wait is raised once
// they are taken, so a reply that came just before a reset is not lost to
// it; or after kSeconds when nobody takes them. The same on every platform:
// only the reactor's type differs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kolvar {

template <typename Reactor>
class HeldSocketError {
 public:
  static constexpr double kSeconds = 1.0;
  // raise reports the error (on a later pass, as the socket does).
  using Raise = std::function<void(int32_t number, const std::string& text)>;

  HeldSocketError(Reactor& reactor, Raise raise)
      : reactor_(reactor), raise_(std::move(raise)) {}
  ~HeldSocketError() { Drop(); }
  HeldSocketError(const HeldSocketError&) = delete;
  HeldSocketError& operator=(const HeldSocketError&) = delete;

  // Raises the error at once, or holds it while received bytes wait.
  void Report(int32_t number, std::string text, bool bytes_wait) {
    Drop();
    error_ = Error{number, std::move(text)};
    if (!bytes_wait) {
      Release();
      return;
    }
    timer_ = reactor_.StartTimer(kSeconds, [this] {
      timer_ = 0;
      Release();
    });
  }
  // The bytes before it have been taken: a held error follows them.
  void Release() {
    if (!error_) return;
    const Error error = std::move(*error_);
    Drop();
    raise_(error.number, error.text);
  }
  // The socket closed or is reused: a held error is forgotten.
  void Drop() {
    if (timer_ != 0) reactor_.CancelTimer(timer_);
    timer_ = 0;
    error_.reset();
  }

 private:
  struct Error {
    int32_t number;
    std::string text;
  };
  Reactor& reactor_;
  Raise raise_;
  std::optional<Error> error_;
  typename Reactor::TimerId timer_ = 0;
};

}  // namespace kolvar
