// The waits between attempts to reach something that keeps failing: 1 s,
// then twice as long each time, up to 30 s, and back to 1 s after a success.
#pragma once

namespace kolvar::gateway {

class Backoff {
 public:
  static constexpr double kFirstSeconds = 1;
  static constexpr double kLongestSeconds = 30;

  // The wait before the next attempt; each call doubles the one after.
  double Next() {
    const double wait = next_;
    next_ = next_ * 2 < kLongestSeconds ? next_ * 2 : kLongestSeconds;
    return wait;
  }
  void Reset() { next_ = kFirstSeconds; }

 private:
  double next_ = kFirstSeconds;
};

}  // namespace kolvar::gateway
