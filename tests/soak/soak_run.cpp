#include "soak/soak_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>

#include "kolvar/events.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "sim/fault.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"
#include "support/kolvar_test_access.h"
#include "support/link_limits.h"

namespace kolvar::soak {
namespace {

using testing::SocketReceiveLimit;

// The scale never changes its units here, and its capacity (150 kg) in
// pounds is far below this.
constexpr double kHeaviestPounds = 400;
// Most of the time the scale behaves; the rest, one of its faults.
constexpr std::array<std::pair<sim::Fault, int>, 6> kFaultWeights{{
    {sim::Fault::kNone, 70},
    // Rarer: each costs a whole 3-second time-out.
    {sim::Fault::kSilent, 3},
    {sim::Fault::kQuestion, 7},
    {sim::Fault::kGarbage, 7},
    {sim::Fault::kPieces, 7},
    {sim::Fault::kDrop, 6},
}};

bool IsSocketError(int code) { return code >= 10004 && code <= 11004; }

class Soak {
 public:
  explicit Soak(const SoakOptions& options)
      : options_(options), rng_(options.seed), server_(scale_, 0), k_(host_) {}

  SoakCounts Run() {
    scale_.SetSettleTime(sim::Seconds(0.3));
    server_.Start();
    host_.SetOnScaleComm([this](Kolvar& k) { OnEvent(k); });
    // A broken invariant inside a handler the loop runs must end the soak,
    // not be reported and passed over.
    host_.SetOnHandlerError([this](std::exception_ptr e) {
      if (!broken_) broken_ = e;
      host_.Stop();
    });
    k_.InitProperties();
    k_.SetCommType(kvTCPClient);
    k_.SetRemoteHost("127.0.0.1");
    k_.SetRemotePort(server_.port());
    k_.SetWtNotification(kvEveryWeight);
    k_.SetStatusNotification(kvEveryStatus);
    if (!Open()) Break("the first opening failed against a healthy scale");
    k_.SetSyncRate(kvSyncFastest);
    k_.SetOpMode(kvSyncStdReso);
    Misbehave();
    Recover();
    host_.RunFor(options_.seconds);
    if (broken_) std::rethrow_exception(broken_);

    // The scale behaves again: the control must come back to it, as the
    // rules bring it back. A connection the scale dropped last still counts
    // as open until three requests have failed on it and closed it.
    host_.CancelTimer(misbehave_timer_);
    host_.CancelTimer(recover_timer_);
    scale_.SetFault(sim::Fault::kNone);
    k_.SetOpMode(kvAsync);
    bool weighed = false;
    for (int attempt = 0; attempt < 5 && !weighed; ++attempt) {
      if (k_.ConnectStatus() != 1 && !Open()) continue;
      float wt = 0;
      in_command_ = true;
      weighed = k_.GetStdWt(wt);
      in_command_ = false;
    }
    if (!weighed) {
      Break("no weight after the soak from a healthy scale: " +
            KolvarTestAccess::ExchangeOf(k_).failure().reason);
    }
    counts_.requests = scale_.commands_heard();
    int16_t close = kFalse;
    k_.ScaleOpen(close);
    server_.Stop();
    return counts_;
  }

 private:
  [[noreturn]] void Break(const std::string& what) {
    throw InvariantBroken("after event " + std::to_string(counts_.events) +
                          ": " + what);
  }

  bool Open() {
    in_command_ = true;
    int16_t open = kTrue;
    const bool opened = k_.ScaleOpen(open) == 1;
    in_command_ = false;
    return opened;
  }

  // Now and then the scale changes its behaviour, and its load.
  void Misbehave() {
    int total = 0;
    for (const auto& [fault, weight] : kFaultWeights) total += weight;
    int draw = std::uniform_int_distribution<int>(0, total - 1)(rng_);
    sim::Fault fault = sim::Fault::kNone;
    for (const auto& [f, weight] : kFaultWeights) {
      if (draw < weight) {
        fault = f;
        break;
      }
      draw -= weight;
    }
    scale_.SetFault(fault);
    ++counts_.faults[std::string(sim::FaultName(fault))];
    if (std::uniform_int_distribution<int>(0, 4)(rng_) == 0) {
      // Now and then beyond capacity, where the weight shows no number.
      scale_.PlaceLoad(std::uniform_real_distribution<double>(0, 170)(rng_));
      ++counts_.load_changes;
    }
    const double next = std::uniform_real_distribution<double>(0.05, 0.6)(rng_);
    misbehave_timer_ = host_.StartTimer(next, [this] { Misbehave(); });
  }

  // As a host would: once the link has closed, stop polling and open it
  // again, from the host's own loop rather than from inside one of the
  // control's waits, then poll again.
  void Recover() {
    if (k_.ConnectStatus() == 0 && host_.Depth() <= 1) {
      if (Open()) {
        ++counts_.recoveries;
        k_.SetOpMode(kvSyncStdReso);
      } else {
        ++counts_.failed_openings;
      }
    }
    recover_timer_ = host_.StartTimer(0.1, [this] { Recover(); });
  }

  void OnEvent(Kolvar& k) {
    const int code = k.ScaleCommEvent();
    ++counts_.events;
    ++counts_.events_by_code[code];
    const int16_t failures = KolvarTestAccess::ExchangeOf(k).failed_replies();
    if (KolvarTestAccess::CommandGuard(k) != kFalse && !in_command_) {
      Break("the command guard is held, but no public command runs");
    }
    if (failures < 0) Break("the failure count is negative");
    if (static_cast<std::size_t>(
            Kolvar::Impl::Of(k).Winsock1->BytesReceived()) >
        SocketReceiveLimit()) {
      Break("the socket holds " +
            std::to_string(Kolvar::Impl::Of(k).Winsock1->BytesReceived()) +
            " bytes");
    }
    switch (code) {
      case kEventWeight:
        if (!std::isfinite(k.Wt()) || std::fabs(k.Wt()) > kHeaviestPounds) {
          Break("a weight of " + std::to_string(k.Wt()));
        }
        if (k.WtUnits() != kvPounds) {
          Break("units " + std::to_string(k.WtUnits()) + " from a scale in lb");
        }
        if (failures != 0) Break("a weight, with failures counted");
        break;
      case kEventStatus:
        ++counts_.accepted;
        if (k.StatusChars().size() != 3) {
          Break("status characters \"" + k.StatusChars() + "\"");
        }
        if (failures != 0) Break("a status, with failures counted");
        break;
      case kEventLinkClosed:
        ++counts_.closings;
        if (k.ConnectStatus() != 0 || k.State() != Socket::kClosed) {
          Break("closed, with ConnectStatus " +
                std::to_string(k.ConnectStatus()) + " and State " +
                std::to_string(k.State()));
        }
        if (failures < 3) Break("closed after " + std::to_string(failures));
        k.SetOpMode(kvAsync);
        break;
      case kEventReplyTimeout:
        if (KolvarTestAccess::RequestInProgress(k) != kFalse) {
          Break("a time-out with the request still in progress");
        }
        break;
      default:
        if (!IsSocketError(code)) Break("event " + std::to_string(code));
        break;
    }
  }

  const SoakOptions options_;
  std::mt19937_64 rng_;
  sim::SimulatedScale scale_;
  sim::TcpServer server_;
  PosixHost host_;
  Kolvar k_;
  SoakCounts counts_;
  // A public command (an opening's probe, the last weighing) holds the
  // command guard while its events are raised.
  bool in_command_ = false;
  std::exception_ptr broken_;
  PosixHost::TimerId misbehave_timer_ = 0;
  PosixHost::TimerId recover_timer_ = 0;
};

}  // namespace

SoakCounts RunSoak(const SoakOptions& options) { return Soak(options).Run(); }

std::string Describe(const SoakOptions& options, const SoakCounts& c) {
  std::string text = "soak: seed " + std::to_string(options.seed) + ", " +
                     std::to_string(static_cast<int>(options.seconds)) +
                     " s in sync mode at Fastest over TCP\n";
  text += "  requests " + std::to_string(c.requests) + ", replies accepted " +
          std::to_string(c.accepted) + ", failed " +
          std::to_string(c.requests - std::min(c.requests, c.accepted)) + "\n";
  text += "  events " + std::to_string(c.events) + " (";
  const char* sep = "";
  for (const auto& [code, n] : c.events_by_code) {
    text += sep + std::to_string(code) + ": " + std::to_string(n);
    sep = ", ";
  }
  text += ")\n  faults drawn (";
  sep = "";
  for (const auto& [name, n] : c.faults) {
    text += sep + name + ": " + std::to_string(n);
    sep = ", ";
  }
  text += "), load changes " + std::to_string(c.load_changes) + "\n";
  text += "  closings " + std::to_string(c.closings) + ", recoveries " +
          std::to_string(c.recoveries) + ", failed openings " +
          std::to_string(c.failed_openings) + "\n";
  return text;
}

}  // namespace kolvar::soak
