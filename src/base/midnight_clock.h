// Seconds since local midnight that advance with a steady clock.
#pragma once

#include <functional>

namespace kolvar {

// The time of day is taken from the wall clock at the first reading and
// again at the first reading after Reanchor, which the host calls where no
// wait is under way (at the top of its loop); in between, across midnight
// too, it advances with a clock that never steps. A wall-clock step (a
// daylight-saving change, a time server's correction) then neither ends a
// wait at once nor stretches it.
class MidnightClock {
 public:
  // steady: seconds on a clock that never steps; wall: the wall clock's
  // seconds since local midnight, asked for only when needed.
  double Read(double steady, const std::function<double()>& wall);
  // The next reading takes the time of day from the wall clock again.
  void Reanchor() { anchored_ = false; }

 private:
  bool anchored_ = false;
  double anchor_steady_ = 0;
  double anchor_of_day_ = 0;
};

}  // namespace kolvar
