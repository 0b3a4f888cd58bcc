// The soak: one control in sync mode at Fastest on the POSIX host, over
// loopback TCP, against a simulated scale that misbehaves at random, with
// the control's invariants checked after every event it raises.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace kolvar::soak {

struct SoakOptions {
  std::uint64_t seed = 1;  // the same seed draws the same misbehaviours
  double seconds = 60;
};

struct SoakCounts {
  std::uint64_t requests = 0;  // commands the scale read
  std::uint64_t accepted = 0;  // replies the control took (status events)
  std::uint64_t events = 0;
  std::map<int, std::uint64_t> events_by_code;
  std::map<std::string, std::uint64_t> faults;  // misbehaviours drawn
  std::uint64_t load_changes = 0;
  std::uint64_t closings = 0;    // the link closed after three failures
  std::uint64_t recoveries = 0;  // openings that succeeded after a closing
  std::uint64_t failed_openings = 0;
};

// An invariant that did not hold, with what was seen.
class InvariantBroken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs the soak; throws InvariantBroken at the first broken invariant.
SoakCounts RunSoak(const SoakOptions& options);

// The counts as lines for a person.
std::string Describe(const SoakOptions& options, const SoakCounts& counts);

}  // namespace kolvar::soak
