// What a wait costs while nothing happens: wake-ups (voluntary context
// switches beyond the one a blocked poll() of the same length takes) and
// CPU, of a silent 3-second reply wait on each kind of host and of an idle
// `pump 3` in the console, beside a blocked poll() itself.
#include <poll.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "child_process.h"
#include "hosts.h"
#include "kolvar/kolvar.h"
#include "measures.h"
#include "parts.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

namespace kolvar::bench {
namespace {

struct Cost {
  double wall_seconds = 0;
  Switches switches;
  double cpu_seconds = 0;
};

template <typename F>
Cost OnThisThread(F&& f) {
  const auto start = Clock::now();
  const Switches before = ThreadSwitches();
  const double cpu = ThreadCpuSeconds();
  f();
  return {Seconds(Clock::now() - start), ThreadSwitches() - before,
          ThreadCpuSeconds() - cpu};
}

void EmitCost(const Emit& emit, const char* name, const char* label,
              const Cost& c, long reference_switches) {
  emit({{"part", "waits"},
        {"case", name},
        {"label", label},
        {"wall_s", c.wall_seconds},
        {"voluntary_switches", c.switches.voluntary},
        {"involuntary_switches", c.switches.involuntary},
        {"wakeups", c.switches.voluntary - reference_switches},
        {"cpu_ms", c.cpu_seconds * 1e3},
        {"core_percent", 100.0 * c.cpu_seconds / c.wall_seconds}});
}

template <typename HostType>
std::unique_ptr<PosixHost> Make() {
  return std::make_unique<HostType>();
}

}  // namespace

void Waits(const Programs& programs, const Emit& emit) {
  const Cost blocked = OnThisThread([] { poll(nullptr, 0, 3000); });
  const long reference = blocked.switches.voluntary;
  EmitCost(emit, "blocked_poll", "a blocked poll() of 3 s", blocked, reference);

  sim::SimulatedScale scale;
  sim::TcpServer server(scale, 0);
  server.Start();
  struct Variant {
    const char* name;
    const char* label;
    std::unique_ptr<PosixHost> (*make)();
  };
  const Variant variants[] = {
      {"silent_wait", "silent 3-s reply wait, this host", &Make<PosixHost>},
      {"silent_wait_2ms", "silent 3-s reply wait, 2 ms pump (before)",
       &Make<TwoMillisecondPumpHost>},
      {"silent_wait_spinning", "silent 3-s reply wait, spinning pump",
       &Make<SpinningHost>}};
  for (const Variant& v : variants) {
    // The host must outlive the control made on it.
    std::unique_ptr<PosixHost> host = v.make();
    auto opened = std::make_unique<Kolvar>(*host);
    Kolvar& k = *opened;
    k.InitProperties();
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost("127.0.0.1");
    k.SetRemotePort(server.port());
    int16_t open = kTrue;
    if (k.ScaleOpen(open) != 1) {
      throw std::runtime_error("the control did not open its link");
    }
    scale.SetFault(sim::Fault::kSilent);
    float wt = 0;
    bool answered = true;
    const Cost c = OnThisThread([&] { answered = k.GetStdWt(wt); });
    scale.SetFault(sim::Fault::kNone);
    if (answered) throw std::runtime_error("the silent scale answered");
    EmitCost(emit, v.name, v.label, c, reference);
    opened.reset();
  }
  server.Stop();

  // The console's line round trip alone, then with 3 s of pumping, each
  // counted from the console asleep in its loop to asleep there again.
  ChildProcess console({programs.kolvar, "console"});
  const auto settle = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  const auto pump = [&](const char* line) {
    settle();
    const Switches before = ProcessSwitches(console.pid());
    const double cpu = ProcessCpuSeconds(console.pid());
    const auto start = Clock::now();
    console.WriteLine(line);
    console.ReadLine();
    const double wall = Seconds(Clock::now() - start);
    settle();
    return Cost{wall, ProcessSwitches(console.pid()) - before,
                ProcessCpuSeconds(console.pid()) - cpu};
  };
  pump("pump 0");
  const Cost line_only = pump("pump 0");
  Cost pumped = pump("pump 3");
  pumped.switches = pumped.switches - line_only.switches;
  pumped.cpu_seconds -= line_only.cpu_seconds;
  EmitCost(emit, "idle_pump", "idle `pump 3` in kolvar console, no timer",
           pumped, reference);
}

}  // namespace kolvar::bench
