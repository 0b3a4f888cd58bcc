// kolvar weigh, zero, tare, units and status: open the link, run one scale
// command, print what happened, close.
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "describe.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "link_opening.h"
#include "link_options.h"
#include "reading_json.h"
#include "signals.h"

namespace kolvar::app {
namespace {

using json = nlohmann::ordered_json;

enum class Action { kWeigh, kZero, kTare, kUnits, kStatus };

struct OneShotOptions {
  LinkOptions link;
  bool json = false;
  bool high = false;
  bool metro = false;
};

constexpr int kDone = 0;
constexpr int kNoAnswer = 1;
// The scale answered, but did not do what was asked or showed no weight.
constexpr int kRefused = 1;
constexpr int kSetup = 2;

json FlagsJson(const StatusFlags& f) {
  json flags = {
      {"in_motion", f.in_motion},           {"at_zero", f.at_zero},
      {"under_capacity", f.under_capacity}, {"over_capacity", f.over_capacity},
      {"ram_error", f.ram_error},           {"eeprom_error", f.eeprom_error},
      {"rom_error", f.rom_error},           {"calib_error", f.calib_error}};
  if (f.has_third_byte) {
    flags["net"] = f.net;
    flags["high_range"] = f.high_range;
    flags["zero_error"] = f.zero_error;
  }
  return flags;
}

void AddStatus(json& out, const Kolvar& k) {
  const StatusFlags flags = FlagsOf(k);
  out["status"] = StatusWords(flags);
  out["flags"] = FlagsJson(flags);
}

void AddWeight(json& out, const Kolvar& k) {
  AddReadingJson(out, k.Wt(), k.WtUnits(), FlagsOf(k));
  out["weight_text"] = k.WtString();
}

// Why a command that got past the opening returned False, from the events
// raised while it ran.
std::string CommandFailure(const std::vector<int16_t>& codes) {
  std::string why;
  bool closed = false;
  for (int16_t code : codes) {
    if (code == 3) {
      closed = true;
    } else if (why.empty() && code != 1 && code != 2) {
      why = EventWords(code);
    }
  }
  if (why.empty()) {
    why =
        "the scale refused the command (it answered \"?\" or sent no "
        "valid reply)";
  }
  if (closed) why += "; the link was closed after three failed replies";
  return why;
}

class OneShot {
 public:
  OneShot(Action action, const char* name, const OneShotOptions& options)
      : action_(action), name_(name), o_(options), k_(host_) {
    out_["command"] = name_;
  }

  int Run() {
    const int signals = InterruptSignals();
    if (signals >= 0) {
      host_.AddWatch(signals, POLLIN, [this, signals](short) {
        signalfd_siginfo info;
        while (read(signals, &info, sizeof info) == sizeof info) {
        }
        interrupted_ = true;
        k_.AbortListen();
      });
    }
    const int status = RunGuarded();
    if (signals >= 0) close(signals);
    return status;
  }

 private:
  int RunGuarded() {
    LinkTarget target;
    try {
      target = ConfigureLink(o_.link, host_, k_);
      // The command is the only traffic: no polling, no notifications.
      k_.SetOpMode(kvAsync);
      k_.SetWtNotification(kvNoWtNotification);
      k_.SetStatusNotification(kvNoStatusNotification);
    } catch (const std::exception& e) {
      return Fail(kSetup, e.what());
    }
    out_["link"] = target.Describe();
    opener_ = std::make_unique<LinkOpener>(host_, k_, target);
    LinkOpener& opener = *opener_;
    host_.SetOnScaleComm([this](Kolvar& k) {
      const int16_t code = k.ScaleCommEvent();
      opener_->Record(code);
      if (!opener_->opening()) codes_.push_back(code);
    });
    if (target.type == kvTCPServer) {
      std::cerr << "kolvar " << name_ << ": " << opener.WaitingWords()
                << " (Ctrl-C stops)\n";
    }
    try {
      const OpenOutcome opened = opener.Open(interrupted_);
      if (!opened.open) {
        return Fail(opened.local_failure ? kSetup : kNoAnswer, opened.why);
      }
    } catch (const std::exception& e) {
      return Fail(kSetup, std::string("cannot open ") + target.Describe() +
                              ": " + e.what());
    }
    int status = kDone;
    try {
      status = Act();
    } catch (const std::exception& e) {
      status = Fail(kNoAnswer, e.what());
    }
    int16_t close_link = kFalse;
    try {
      k_.ScaleOpen(close_link);
    } catch (const std::exception& e) {
      std::cerr << "kolvar " << name_ << ": closing the link: " << e.what()
                << "\n";
    }
    return status;
  }

  int Act() {
    switch (action_) {
      case Action::kWeigh: return Weigh();
      case Action::kStatus: {
        std::string chars;
        if (!k_.GetStatus(chars))
          return Fail(kNoAnswer, CommandFailure(codes_));
        AddStatus(out_, k_);
        return Done(JoinWords(StatusWords(FlagsOf(k_))));
      }
      case Action::kZero:
        if (!k_.ZeroScale()) return Fail(kNoAnswer, CommandFailure(codes_));
        return Answered("zero", ZeroRefusal(FlagsOf(k_)));
      case Action::kTare:
        if (!k_.TareScale()) return Fail(kNoAnswer, CommandFailure(codes_));
        return Answered("tare", TareRefusal(FlagsOf(k_)));
      case Action::kUnits: return Units();
    }
    return kDone;
  }

  int Weigh() {
    float wt = 0;
    bool ok = false;
    if (o_.high) {
      out_["resolution"] = "high";
      ok = k_.GetHiResWt(wt);
    } else if (o_.metro) {
      out_["resolution"] = "metrology";
      ok = k_.GetMetroWt(wt);
    } else {
      out_["resolution"] = "standard";
      ok = k_.GetStdWt(wt);
    }
    if (!ok) return Fail(kNoAnswer, CommandFailure(codes_));
    AddWeight(out_, k_);
    AddStatus(out_, k_);
    const StatusFlags flags = FlagsOf(k_);
    const std::string reading = ReadingWords(k_.Wt(), k_.WtUnits(), flags);
    if (!CapacityCondition(flags).empty()) {
      return Fail(kRefused, "the scale shows no weight: " + reading);
    }
    return Done(reading);
  }

  // A zero or tare that the scale answered: whether it took it is read from
  // the status it answered with.
  int Answered(const std::string& command,
               const std::vector<std::string>& refusal) {
    AddStatus(out_, k_);
    const std::string words = OutcomeWords(command, refusal, FlagsOf(k_));
    return refusal.empty() ? Done(words) : Fail(kRefused, words);
  }

  // The units change shows only in the next weight reply, so one is asked
  // for to say what the scale weighs in now.
  int Units() {
    if (!k_.ChangeUnits()) return Fail(kNoAnswer, CommandFailure(codes_));
    float wt = 0;
    if (!k_.GetStdWt(wt)) {
      return Done(
          "the scale took the units command (it did not report its new "
          "units)");
    }
    AddWeight(out_, k_);
    AddStatus(out_, k_);
    const std::string unit = UnitsWord(k_.WtUnits());
    return Done("the scale took the units command; it now weighs in " +
                (unit.empty() ? std::string("no units it names") : unit) +
                " (" + WeightOrCondition(k_.Wt(), k_.WtUnits(), FlagsOf(k_)) +
                ")");
  }

  int Done(const std::string& words) {
    out_["ok"] = true;
    if (o_.json) {
      Print();
    } else {
      std::cout << words << "\n";
    }
    return kDone;
  }

  int Fail(int status, const std::string& why) {
    out_["ok"] = false;
    out_["error"] = why;
    if (o_.json) {
      Print();
    } else {
      std::cerr << "kolvar " << name_ << ": " << why << "\n";
    }
    return status;
  }

  void Print() {
    // A scale's weight text is bytes, not UTF-8.
    std::cout << out_.dump(-1, ' ', false, json::error_handler_t::replace)
              << "\n";
  }

  Action action_;
  const char* name_;
  const OneShotOptions& o_;
  PosixHost host_;
  Kolvar k_;
  std::unique_ptr<LinkOpener> opener_;
  bool interrupted_ = false;
  std::vector<int16_t> codes_;
  json out_ = json::object();
};

constexpr const char* kExitStatus =
    "Exit status: 0 done; 1 the scale did not answer, refused (a zero or "
    "tare its status shows it did not take, a weighing over or under "
    "capacity), or could not be reached; 2 a usage or setup error (bad "
    "options, an unreadable saved control, a serial device that cannot be "
    "opened, a port that cannot be listened on).";

CLI::App* AddOneShot(CLI::App& app, int* status, Action action,
                     const char* name, const std::string& description,
                     std::shared_ptr<OneShotOptions> options) {
  CLI::App* cmd = app.add_subcommand(name, description);
  AddLinkOptions(*cmd, options->link);
  cmd->add_flag("--json", options->json, "Print the result as one JSON object");
  cmd->footer(kExitStatus);
  cmd->callback([status, action, name, options] {
    *status = OneShot(action, name, *options).Run();
  });
  return cmd;
}

}  // namespace

void AddOneShotCommands(CLI::App& app, int* status) {
  auto weigh = std::make_shared<OneShotOptions>();
  CLI::App* cmd = AddOneShot(
      app, status, Action::kWeigh, "weigh",
      "Read one weight: kolvar weigh --serial /dev/ttyUSB0 (or --tcp-client "
      "HOST:PORT, or --tcp-server PORT)",
      weigh);
  auto* high = cmd->add_flag("--high", weigh->high,
                             "At the scale's high resolution (command H)");
  auto* metro = cmd->add_flag("--metro", weigh->metro,
                              "At metrology resolution (command M)");
  high->excludes(metro);

  AddOneShot(app, status, Action::kZero, "zero",
             "Zero the scale: kolvar zero --serial /dev/ttyUSB0",
             std::make_shared<OneShotOptions>());
  AddOneShot(app, status, Action::kTare, "tare",
             "Tare the scale: kolvar tare --tcp-client 192.0.2.7:10001",
             std::make_shared<OneShotOptions>());
  AddOneShot(app, status, Action::kUnits, "units",
             "Switch the scale to its next units: kolvar units --serial "
             "/dev/ttyUSB0",
             std::make_shared<OneShotOptions>());
  AddOneShot(app, status, Action::kStatus, "status",
             "Read the scale's status flags: kolvar status --serial "
             "/dev/ttyUSB0",
             std::make_shared<OneShotOptions>());
}

}  // namespace kolvar::app
