// The update loop's cadence: the control polls by itself at each rate, and
// the polls it makes per second are set beside the limit, one poll per
// pause plus exchange, with the exchange time measured on the same link
// just before.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "measures.h"
#include "parts.h"
#include "sim/pty_port.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

namespace kolvar::bench {
namespace {

constexpr const char* kWireSettings = "9600,E,7,1";

struct Rate {
  int32_t sync_rate;
  const char* name;
  double pause_seconds;
  double run_seconds;  // long enough for several pauses
};

const Rate kRates[] = {{kvSyncFastest, "Fastest", 0.025, 2.0},
                       {kvSync1PerSec, "1 per sec.", 1.0, 5.5},
                       {kvSync5PerSec, "5 per sec.", 0.2, 3.0},
                       {kvSync10PerSec, "10 per sec.", 0.1, 2.5}};

// A request as the loop makes one: after an idle pause like the rate's,
// which leaves caches and an idle CPU cold; back to back it would be faster.
double ExchangeSeconds(PosixHost& host, Kolvar& k, double pause) {
  std::vector<double> seconds;
  float wt = 0;
  for (int i = 0; i < 10; ++i) {
    host.RunFor(std::min(pause, 0.1));
    const auto start = Clock::now();
    if (!k.GetStdWt(wt)) throw std::runtime_error("GetStdWt failed");
    seconds.push_back(Seconds(Clock::now() - start));
  }
  return SpreadOf(seconds).median;
}

void PollOneLink(const char* link, PosixHost& host, Kolvar& k,
                 const Emit& emit) {
  int16_t open = kTrue;
  if (k.ScaleOpen(open) != 1) {
    throw std::runtime_error(std::string("the control did not open the ") +
                             link + " link");
  }
  std::vector<Clock::time_point> weights;
  host.SetOnScaleComm([&](Kolvar& c) {
    if (c.ScaleCommEvent() == 1) weights.push_back(Clock::now());
  });
  k.SetWtNotification(kvEveryWeight);
  for (const Rate& rate : kRates) {
    const double exchange = ExchangeSeconds(host, k, rate.pause_seconds);
    weights.clear();
    k.SetSyncRate(rate.sync_rate);
    k.SetOpMode(kvSyncStdReso);
    host.RunFor(rate.run_seconds);
    k.SetOpMode(kvAsync);
    if (weights.size() < 3) {
      throw std::runtime_error(std::string("too few polls over ") + link);
    }
    // From the first poll on: the first comes 250 ms after the start. The
    // cadence is judged by the median interval, which a stall of the
    // machine (another program on the CPU) does not move; the mean is
    // given beside it.
    const double span = Seconds(weights.back() - weights.front());
    const double mean_rate = (weights.size() - 1) / span;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < weights.size(); ++i) {
      intervals.push_back(Seconds(weights[i] - weights[i - 1]));
    }
    const double measured = 1.0 / SpreadOf(intervals).median;
    const double limit = 1.0 / (rate.pause_seconds + exchange);
    emit({{"part", "polling"},
          {"link", link},
          {"rate", rate.name},
          {"pause_ms", rate.pause_seconds * 1e3},
          {"exchange_ms", exchange * 1e3},
          {"polls", weights.size()},
          {"polls_per_second", measured},
          {"mean_polls_per_second", mean_rate},
          {"limit_per_second", limit},
          {"ratio", measured / limit}});
  }
  host.SetOnScaleComm(nullptr);
  k.SetWtNotification(kvNoWtNotification);
  int16_t close = kFalse;
  k.ScaleOpen(close);
}

// How late the host's own timer fires after a pause like Fastest's, with
// nothing else to do: the floor under every pause of the update loop.
void TimerLateness(const Emit& emit) {
  PosixHost host;
  std::vector<double> late;
  for (int i = 0; i < 40; ++i) {
    const auto start = Clock::now();
    bool fired = false;
    host.StartTimer(0.025, [&] {
      fired = true;
      late.push_back(Micros(Clock::now() - start) - 25000.0);
    });
    while (!fired) host.WaitForEvents(1.0);
  }
  const Spread s = SpreadOf(late);
  emit({{"part", "timer"},
        {"median_late_us", s.median},
        {"p99_late_us", s.p99}});
}

}  // namespace

void Polling(const Emit& emit) {
  TimerLateness(emit);
  {
    sim::SimulatedScale scale;
    sim::TcpServer server(scale, 0);
    server.Start();
    PosixHost host;
    Kolvar k(host);
    k.InitProperties();
    k.SetCommType(kvTCPClient);
    k.SetRemoteHost("127.0.0.1");
    k.SetRemotePort(server.port());
    PollOneLink("TCP", host, k, emit);
  }
  {
    sim::SimulatedScale scale;
    scale.SetLineSettings(kWireSettings);
    sim::PtyPort pty(scale);
    pty.Start();
    PosixHost host;
    host.MapSerialPort(1, pty.slave_path());
    Kolvar k(host);
    k.InitProperties();
    k.SetCommType(kvRS232);
    k.SetCommPort(1);
    k.SetSettings(kWireSettings);
    PollOneLink("pseudo-terminal, 9600,E,7,1 wire time", host, k, emit);
  }
}

}  // namespace kolvar::bench
