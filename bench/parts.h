// The parts of the benchmark. Each measures side by side and prints its
// figures as JSON lines, one object a measurement, for bench/report.py.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace kolvar::bench {

using Emit = std::function<void(const nlohmann::json&)>;

struct Programs {
  std::string kolvar;  // the kolvar command, for its console
  std::string python;  // a Python 3 interpreter
  std::string poller;  // bench/python_poller.py
};

// GetStdWt round trips: raw socket, library, console, Python poller and a
// spinning-pump host, interleaved, against one simulated scale.
void RoundTrips(const Programs& programs, int rounds, int batch,
                const Emit& emit);
// Sync polling at Fastest, 1, 5 and 10 per second over TCP and over a
// pseudo-terminal whose scale holds replies by their 9600,E,7,1 wire time.
void Polling(const Emit& emit);
// Wake-ups and CPU of a silent 3-second reply wait on each kind of host, of
// an idle console pump, and of a blocked poll().
void Waits(const Programs& programs, const Emit& emit);
// Resident memory idle, at its peak while a peer floods without a
// terminator, and after it, over TCP ("tcp") or a pseudo-terminal ("pty").
// Runs in a process of its own, before any other thread starts.
void Flood(const std::string& link, const Emit& emit);
// The time of a whole `kolvar weigh --tcp-client` process beside a raw
// client's (this program, `self`, run as raw-weigh), against one simulated
// scale.
void OneShot(const Programs& programs, const std::string& self,
             const Emit& emit);
// The raw client: connects, sends W, prints the reply; 0 when it came.
int RawWeigh(const std::string& host, int port);

}  // namespace kolvar::bench
