// kolvar weigh, zero, tare, units and status: open the link, run one scale
// command, print what happened, close.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_host.h"
#include "commands.h"
#include "decimal_text.h"
#include "describe.h"
#include "device_names.h"
#include "exit_status.h"
#include "interrupts.h"
#include "kolvar/kolvar.h"
#include "kolvar/scale.h"
#include "link_opening.h"
#include "link_options.h"
#include "local_time.h"
#include "reading_json.h"
#include "standard_output.h"
#include "usage_errors.h"

namespace kolvar::app {
namespace {

using json = nlohmann::ordered_json;

enum class Action { kWeigh, kZero, kTare, kUnits, kStatus };

struct OneShotOptions {
  LinkOptions link;
  bool json = false;
  bool high = false;
  bool metrology = false;
  CLI::Option* high_option = nullptr;
  CLI::Option* metro_option = nullptr;
  bool stable = false;
  // Read by ReadDecimal: the option parser would follow the locale. The
  // option's check (Seconds) has taken it.
  std::string timeout = "10";
};

constexpr double kMostTimeoutSeconds = 86400;

constexpr int kDone = kExitDone;
// No link, no answer.
constexpr int kNoAnswer = kExitFailed;
// The scale answered, but did not do what was asked or showed no weight.
constexpr int kRefused = kExitFailed;
constexpr int kSetup = kExitUsage;

std::chrono::milliseconds SettleTimeout(const std::string& text) {
  return std::chrono::milliseconds(
      std::llround(ReadDecimal(text).value_or(kMostTimeoutSeconds) * 1000));
}

void AddStatus(json& out, const Status& status) {
  out["status"] = StatusWords(status);
  out["flags"] = FlagsJson(status);
}

// The reading in the vocabulary of every reading's JSON, at the resolution
// asked for (the control names the one it last polled at).
void AddWeighed(json& out, Reading reading, Resolution asked) {
  reading.resolution = asked;
  AddReading(out, reading);
  out["time"] = IsoLocalTime(reading.time);
}

class OneShot {
 public:
  OneShot(Action action, const char* name, const OneShotOptions& options)
      : action_(action), name_(name), o_(options), scale_(host_) {
    out_["command"] = name_;
  }

  int Run(Interrupts& interrupts) {
    const Interrupts::Delivery delivery = interrupts.Deliver(host_, [this] {
      interrupted_ = true;
      scale_.AbortListen();
      // A command waiting for its reply, or for a weight to settle, ends
      // at once: with the link closed it fails without waiting.
      if (acting_) {
        try {
          scale_.Close();
        } catch (const std::exception&) {
          // It is closed on the way out again, and says so then.
        }
      }
    });
    return RunGuarded();
  }

 private:
  int RunGuarded() {
    LinkTarget target;
    try {
      if (o_.high_option && o_.high_option->count() > 0 &&
          o_.metro_option->count() > 0) {
        throw UsageError("--high excludes --metro");
      }
      if (o_.stable) settle_timeout_ = SettleTimeout(o_.timeout);
      target = ConfigureLink(o_.link, host_, scale_.control());
      // The command is the only traffic: no polling, no notifications.
      scale_.SetUpdates(kvAsync);
      scale_.SetNotification(kvNoWtNotification, kvNoStatusNotification);
    } catch (const UsageError& e) {
      // As the parser's own errors: one line, whatever the format.
      std::cerr << UsageLine(name_, e.what()) << "\n";
      return kExitUsage;
    } catch (const std::exception& e) {
      return Fail(kSetup, e.what());
    }
    out_["link"] = target.Describe();
    LinkOpener opener(scale_, target);
    // --connect-timeout bounds a server's wait for its scale too.
    const bool bounded = target.type == kvTCPServer &&
                         o_.link.connect_timeout_option->count() > 0 &&
                         o_.link.connect_timeout > 0;
    if (target.type == kvTCPServer) {
      std::cerr << "kolvar " << name_ << ": " << opener.WaitingWords()
                << " (Ctrl-C stops)\n";
    }
    bool listen_ended = false;
    AppHost::TimerId bound = 0;
    if (bounded) {
      bound = host_.StartTimer(o_.link.connect_timeout, [this, &listen_ended] {
        listen_ended = true;
        scale_.AbortListen();
      });
    }
    try {
      const OpenOutcome opened = opener.Open(interrupted_);
      if (bound != 0) host_.CancelTimer(bound);
      if (opened.interrupted) return Fail(kExitInterrupted, opened.why);
      if (!opened.open && listen_ended) {
        return Fail(kNoAnswer, "no scale connected to " + target.Describe() +
                                   " within " + o_.link.connect_timeout_text +
                                   " seconds (--connect-timeout)");
      }
      if (!opened.open) return Fail(kNoAnswer, opened.why);
    } catch (const std::exception& e) {
      return Fail(kNoAnswer, std::string("cannot open ") + target.Describe() +
                                 ": " + e.what());
    }
    int status = kDone;
    acting_ = true;
    try {
      status = Act();
    } catch (const std::exception& e) {
      status = Fail(kNoAnswer, e.what());
    }
    acting_ = false;
    try {
      scale_.Close();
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
        const Result<Status> status = scale_.GetStatus();
        if (!status) return NoAnswer(status.failure());
        AddStatus(out_, *status);
        return Done(JoinWords(StatusWords(*status)));
      }
      case Action::kZero: {
        // An answer alone is not success: the refusal words drawn from the returned status decide
        // between Done and Fail.
        const Result<Status> status = scale_.Zero();
        if (!status) return NoAnswer(status.failure());
        return Answered("zero", ZeroRefusal(*status), *status);
      }
      case Action::kTare: {
        const Result<Status> status = scale_.Tare();
        if (!status) return NoAnswer(status.failure());
        return Answered("tare", TareRefusal(*status), *status);
      }
      case Action::kUnits: return Units();
    }
    return kDone;
  }

  int Weigh() {
    const Resolution resolution = o_.high        ? Resolution::kHigh
                                  : o_.metrology ? Resolution::kMetrology
                                                 : Resolution::kStandard;
    if (o_.stable) return WeighSettled(resolution);
    const Result<Reading> reading = scale_.Weigh(resolution);
    if (!reading) return NoAnswer(reading.failure());
    AddWeighed(out_, *reading, resolution);
    const std::string words =
        ReadingWords(reading->value, reading->units, reading->status);
    if (!reading->IsWeight()) {
      return Fail(kRefused, "the scale shows no weight: " + words);
    }
    return Done(words);
  }

  // The failure says whether a weighing failed or none settled in time,
  // and then what the scale last showed.
  int WeighSettled(Resolution resolution) {
    const Result<Reading> reading =
        scale_.WeighSettled(settle_timeout_, resolution);
    if (!reading) return NoAnswer(reading.failure());
    out_["settled"] = true;
    AddWeighed(out_, *reading, resolution);
    const std::string words =
        ReadingWords(reading->value, reading->units, reading->status);
    if (!reading->IsWeight()) {
      return Fail(kRefused, "the scale shows no weight: " + words);
    }
    return Done(words);
  }

  // A zero or tare that the scale answered: whether it took it is read from
  // the status it answered with.
  int Answered(const std::string& command,
               const std::vector<std::string>& refusal, const Status& status) {
    AddStatus(out_, status);
    const std::string words = OutcomeWords(command, refusal, status);
    // An empty list means the scale took the command.
    return refusal.empty() ? Done(words) : Fail(kRefused, words);
  }

  // The units change shows only in the next weight reply, so one is asked
  // for to say what the scale weighs in now.
  int Units() {
    const Result<Status> changed = scale_.ChangeUnits();
    if (!changed) return NoAnswer(changed.failure());
    const Result<Reading> reading = scale_.Weigh();
    if (!reading) {
      return Done(
          "the scale took the units command (it did not report its new "
          "units)");
    }
    AddWeighed(out_, *reading, Resolution::kStandard);
    const std::string unit = UnitsWord(reading->units);
    return Done(
        "the scale took the units command; it now weighs in " +
        (unit.empty() ? std::string("no units it names") : unit) + " (" +
        WeightOrCondition(reading->value, reading->units, reading->status) +
        ")");
  }

  int NoAnswer(const Failure& failure) {
    return Fail(kNoAnswer, CommandFailureWords(failure));
  }

  int Done(const std::string& words) {
    out_["ok"] = true;
    if (o_.json) {
      Print();
    } else {
      std::cout << words << "\n" << std::flush;
      StandardOutputFailed();
    }
    return kDone;
  }

  int Fail(int status, std::string why) {
    // What an interrupt cut short is no answer of the scale's.
    if (interrupted_ && acting_) {
      status = kExitInterrupted;
      why = "stopped before the scale answered";
    }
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
    std::cout << JsonLine(out_) << "\n" << std::flush;
    StandardOutputFailed();  // while errno still says why
  }

  Action action_;
  const char* name_;
  const OneShotOptions& o_;
  AppHost host_;
  Scale scale_;
  bool interrupted_ = false;
  // While the command itself runs, after the link opened.
  bool acting_ = false;
  std::chrono::milliseconds settle_timeout_{0};
  // ordered_json keeps keys in the order they are first set, so the order of the steps above is
  // the order in the output: command, link, the reading or status, then ok.
  json out_ = json::object();
};

constexpr const char* kExitStatus =
    "A saved control (--store) is only read, unless --save is given. Exit "
    "status: 0 done; 1 no scale (the link cannot be opened, or the scale "
    "did not answer) or the scale refused (a zero or tare its status shows "
    "it did not take, a weighing over or under capacity); 2 a usage or "
    "setup error; 130 interrupted (kolvar --help has the table).";

CLI::App* AddOneShot(CLI::App& app, int* status, Action action,
                     const char* name, const std::string& description,
                     std::shared_ptr<OneShotOptions> options) {
  CLI::App* cmd = app.add_subcommand(name, description);
  AddLinkOptions(*cmd, options->link);
  cmd->add_flag("--json", options->json, "Print the result as one JSON object");
  cmd->footer(kExitStatus);
  // Runs inside app.parse when this command is chosen. Capturing options by value keeps the
  // struct, into which the parser writes, alive as long as the callback; status is a plain pointer
  // and must outlive the parse.
  cmd->callback([status, action, name, options] {
    Interrupts interrupts;
    *status = OneShot(action, name, *options).Run(interrupts);
  });
  return cmd;
}

}  // namespace

void AddOneShotCommands(CLI::App& app, int* status) {
  auto weigh = std::make_shared<OneShotOptions>();
  CLI::App* cmd = AddOneShot(
      app, status, Action::kWeigh, "weigh",
      std::string("Read one weight: kolvar weigh --serial ") + kSerialExample +
          " (or --tcp-client HOST:PORT, or --tcp-server PORT)",
      weigh);
  auto* high = cmd->add_flag("--high", weigh->high,
                             "At the scale's high resolution (command H)");
  auto* metrology = cmd->add_flag("--metrology", weigh->metrology,
                                  "At metrology resolution (command M)");
  high->excludes(metrology);
  // The older name, kept for scripts and left out of the help. The parser
  // names no hidden option in its errors, so the clash with --high is
  // told here, in the name typed.
  weigh->metro_option = cmd->add_flag("--metro", weigh->metrology)->group("");
  weigh->high_option = high;
  auto* stable = cmd->add_flag(
      "--stable", weigh->stable,
      "Wait for a settled weight: the motion bit clear and three readings in "
      "a row within a division (or as the saved control's Settle settings "
      "say); exit 1 with the reason when none settles in time");
  cmd->add_option("--timeout", weigh->timeout,
                  "With --stable: seconds to wait for it (default 10, at most "
                  "86400)")
      ->option_text("SECONDS")
      ->check(Seconds(kMostTimeoutSeconds))
      ->needs(stable);

  AddOneShot(
      app, status, Action::kZero, "zero",
      std::string("Zero the scale: kolvar zero --serial ") + kSerialExample,
      std::make_shared<OneShotOptions>());
  AddOneShot(app, status, Action::kTare, "tare",
             "Tare the scale: kolvar tare --tcp-client 192.0.2.7:10001",
             std::make_shared<OneShotOptions>());
  AddOneShot(app, status, Action::kUnits, "units",
             std::string(
                 "Switch the scale to its next units: kolvar units --serial ") +
                 kSerialExample,
             std::make_shared<OneShotOptions>());
  AddOneShot(
      app, status, Action::kStatus, "status",
      std::string("Read the scale's status flags: kolvar status --serial ") +
          kSerialExample,
      std::make_shared<OneShotOptions>());
}

}  // namespace kolvar::app
