// The host's clock of seconds since local midnight follows the wall clock
// and the local time's offset from UTC. A wait sleeping towards a deadline
// on that clock is woken when either changes, so it reads the clock again
// and its time-out falls on the clock's own reading, as it did when waits
// polled.
#pragma once

#include <ctime>
#include <functional>

#include "kolvar/posix_reactor.h"

namespace kolvar {

// Readable when the wall clock is set (not when it is slewed): a watch on
// the loop re-arms it. Does nothing where the system cannot tell.
class ClockSetWatch {
 public:
  explicit ClockSetWatch(PosixReactor& reactor);
  ~ClockSetWatch();
  ClockSetWatch(const ClockSetWatch&) = delete;
  ClockSetWatch& operator=(const ClockSetWatch&) = delete;

 private:
  void Arm();
  PosixReactor& reactor_;
  int fd_ = -1;
  PosixReactor::WatchId watch_ = 0;
};

// Seconds from the wall-clock time `now` until the local offset from UTC,
// as offset_at(t) gives it, next changes, when that is within `within`
// seconds (at most a day); else `within`. Offsets change on whole seconds
// and never twice in a day.
double SecondsUntilOffsetChange(double now, double within,
                                const std::function<long(time_t)>& offset_at);

// The same for the local time zone, remembering the span over which the
// offset is known to hold, so most calls cost one reading of the clock.
class LocalOffsetChanges {
 public:
  double Limit(double within);

 private:
  double known_from_ = 0;
  double known_until_ = -1;
};

}  // namespace kolvar
