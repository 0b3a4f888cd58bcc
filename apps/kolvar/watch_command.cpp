// kolvar watch: the control polls the scale and the weight, units and
// status are shown live until Ctrl-C. A link that goes down is opened again
// by the control itself (AutoReconnect), and watch says in words what
// happens; with --no-reconnect it ends instead.
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "describe.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "kolvar/scale.h"
#include "link_opening.h"
#include "link_options.h"
#include "reading_json.h"
#include "signals.h"

namespace kolvar::app {
namespace {

using json = nlohmann::ordered_json;

constexpr double kRetrySeconds = 3.0;

struct WatchOptions {
  LinkOptions link;
  std::string mode = "std";
  std::string rate = "fastest";
  bool changed = false;
  bool json = false;
  bool no_reconnect = false;
  CLI::Option* mode_option = nullptr;
  CLI::Option* rate_option = nullptr;
  CLI::Option* changed_option = nullptr;
};

// Local time with milliseconds: "2024-05-01T12:00:00.123", or only the
// clock part for a line a person reads.
std::string Now(bool with_date) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch())
                      .count() %
                  1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, with_date ? "%Y-%m-%dT%H:%M:%S" : "%H:%M:%S",
                &local);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03d", text, static_cast<int>(ms));
  return full;
}

std::string RateWords(int32_t rate) {
  if (rate == kvSyncFastest) return "as fast as the scale answers";
  return std::to_string(rate) + " per second at most";
}

std::string ModeWords(int32_t mode) {
  switch (mode) {
    case kvSyncHighReso: return "high-resolution weights";
    case kvSyncMetro: return "metrology weights";
    default: return "weights";
  }
}

class Watch {
 public:
  explicit Watch(const WatchOptions& options)
      : o_(options),
        scale_(host_),
        k_(scale_.control()),
        tty_(isatty(STDOUT_FILENO) == 1 && !o_.json) {}

  int Run() {
    try {
      const LinkTarget target = ConfigureLink(o_.link, host_, k_);
      ApplyPolling();
      scale_.SetAutoReconnect(!o_.no_reconnect);
      opener_ = std::make_unique<LinkOpener>(scale_, target);
    } catch (const std::exception& e) {
      std::cerr << "kolvar watch: " << e.what() << "\n";
      return 2;
    }
    scale_.SetOnEvent(
        [this](Scale&, const Scale::Event& event) { OnEvent(event.code); });
    const int signals = InterruptSignals();
    if (signals >= 0) {
      host_.AddWatch(signals, POLLIN, [this, signals](short) {
        ReadPendingSignals(signals);
        stop_ = true;
        // Ends a wait for a scale to connect within half a second.
        scale_.AbortListen();
        host_.Stop();
      });
    } else {
      Notice(
          "cannot catch Ctrl-C on this system; it will end the program "
          "at once");
    }
    const int status = Loop();
    try {
      scale_.Close();
    } catch (const std::exception& e) {
      Notice(std::string("closing the link: ") + e.what());
    }
    if (tty_ && !line_.empty()) std::cout << "\n" << std::flush;
    line_.clear();  // nothing to draw again under the last notice
    Notice("stopped");
    if (signals >= 0) close(signals);
    return status;
  }

 private:
  // Options given on the command line win; otherwise a saved control keeps
  // its own polling settings when they poll and notify at all.
  void ApplyPolling() {
    const bool store = o_.link.store_option->count() > 0;
    const int32_t mode = o_.mode == "high"    ? kvSyncHighReso
                         : o_.mode == "metro" ? kvSyncMetro
                                              : kvSyncStdReso;
    mode_ = mode;
    if (store && o_.mode_option->count() == 0 && k_.OpMode() >= kvSyncStdReso &&
        k_.OpMode() <= kvSyncMetro) {
      mode_ = k_.OpMode();
    }
    // Polling starts only when the link opens.
    k_.SetOpMode(kvAsync);
    if (!store || o_.rate_option->count() > 0 || k_.SyncRate() < 0 ||
        k_.SyncRate() > kvSync10PerSec) {
      int rate = 0;  // "fastest", or 1 to 10 as the option checked
      std::from_chars(o_.rate.data(), o_.rate.data() + o_.rate.size(), rate);
      k_.SetSyncRate(rate);
    }
    const bool keep_notify = store && o_.changed_option->count() == 0;
    if (!keep_notify || (k_.WtNotification() != kvEveryWeight &&
                         k_.WtNotification() != kvChangedWeight)) {
      k_.SetWtNotification(o_.changed ? kvChangedWeight : kvEveryWeight);
    }
    if (!keep_notify || (k_.StatusNotification() != kvEveryStatus &&
                         k_.StatusNotification() != kvChangedStatus)) {
      k_.SetStatusNotification(o_.changed ? kvChangedStatus : kvEveryStatus);
    }
  }

  // 0 after Ctrl-C; 1 when the link failed and is not to be opened again.
  int Loop() {
    std::string last_failure;
    while (!stop_) {
      Notice(opener_->WaitingWords() + " (Ctrl-C stops)");
      OpenOutcome opened;
      try {
        k_.SetOpMode(mode_);
        opened = opener_->Open(stop_);
      } catch (const std::exception& e) {
        opened.why = e.what();
      }
      if (stop_) return 0;
      if (!opened.open) {
        if (o_.no_reconnect) {
          Notice(opened.why);
          Json({{"event", "open-failed"}, {"error", opened.why}});
          return 1;
        }
        // The same reason again and again is said once.
        if (opened.why != last_failure) {
          Notice(opened.why + "; trying again every " +
                 std::to_string(static_cast<int>(kRetrySeconds)) +
                 " seconds (Ctrl-C stops)");
          Json({{"event", "open-failed"}, {"error", opened.why}});
        }
        last_failure = opened.why;
        Pause();
        continue;
      }
      Notice("connected to " + opener_->target().Describe() + "; showing " +
             ModeWords(k_.OpMode()) + ", " + RateWords(k_.SyncRate()) +
             (o_.no_reconnect ? "" : "; a lost link is opened again") +
             " (Ctrl-C stops)");
      Json({{"event", "connected"}, {"link", opener_->target().Describe()}});
      // Until Ctrl-C, or a closed link that is not opened again.
      host_.Run();
      return link_failed_ && !stop_ ? 1 : 0;
    }
    return 0;
  }

  void Pause() {
    if (!stop_) host_.RunFor(kRetrySeconds);
  }

  void OnEvent(int16_t code) {
    // A failed opening is explained as a whole by the opener.
    if (opener_->opening()) return;
    if (code == kEventWeight || code == kEventStatus) {
      // A reply can raise a weight and then a status event; it is shown
      // once, after the reply has been processed whole.
      if (!draw_posted_) {
        draw_posted_ = true;
        host_.Post([this] {
          draw_posted_ = false;
          ShowReading();
        });
      }
      return;
    }
    ShowEvent(code);
    if (code == kEventLinkClosed && !scale_.AutoReconnect()) {
      Notice("the link is closed and --no-reconnect was given, so watch ends");
      link_failed_ = true;
      host_.Stop();
    }
  }

  void ShowReading() {
    const Reading reading = scale_.LastReading();
    if (reading.text.empty()) return;  // no weight reply yet
    if (o_.json) {
      json object = {{"event", "reading"}};
      AddReadingJson(object, reading.value, reading.units, reading.status);
      object["weight_text"] = reading.text;
      object["status"] = StatusWords(reading.status);
      Json(object);
      return;
    }
    const std::string line =
        ReadingWords(reading.value, reading.units, reading.status);
    if (tty_) {
      line_ = line;
      std::cout << "\r\033[K" << line_ << std::flush;
    } else {
      std::cout << Now(false) << "  " << line << "\n" << std::flush;
    }
  }

  void ShowEvent(int16_t code) {
    const Failure why = scale_.LinkError();
    if (o_.json) {
      json event = {{"event", EventName(code)},
                    {"code", code},
                    {"text", EventWords(code)}};
      if (IsSocketErrorEvent(code)) {
        event["socket_error"] = SocketErrorNumber(code);
      }
      // The link error says why the link failed, went down or stays down.
      const bool about_the_link =
          code == kEventLinkClosed || code == kEventSerialError ||
          code == kEventReconnecting || IsSocketErrorEvent(code);
      if (about_the_link && !why.reason.empty()) {
        event["error"] = why.reason;
        event["error_number"] = why.number;
      }
      Json(event);
      return;
    }
    const std::string words = EventLine(code, why);
    if (words.empty()) return;
    if (tty_) {
      std::cout << "\r\033[K" << Now(false) << "  ! " << words << "\n"
                << line_ << std::flush;
    } else {
      std::cout << Now(false) << "  ! " << words << "\n" << std::flush;
    }
  }

  // What an event means here, in words; empty for one not worth a line.
  std::string EventLine(int16_t code, const Failure& why) {
    switch (code) {
      case kEventSerialError:
        // The device's own words for a lost device; the line error's else.
        told_ = why.reason;
        return why.reason.empty() ? EventWords(code) : Sentence(why.reason);
      case kEventLinkClosed: {
        // Why, unless the line before said it.
        const bool known = why.reason.empty() || why.reason == told_;
        told_ = why.reason;
        return known ? "the link was closed"
                     : "the link was closed: " + Sentence(why.reason);
      }
      case kEventReconnecting: {
        if (!reconnecting_) {
          reconnecting_ = true;
          told_ = why.reason;
          return "opening the link again in 1 second, then waiting longer "
                 "after each failed attempt, up to 30 seconds (Ctrl-C stops)";
        }
        // Each failed attempt says why, but the same reason only once.
        if (why.reason == told_) return "";
        told_ = why.reason;
        return "still down, trying again: " + Sentence(why.reason);
      }
      case kEventReconnected:
        reconnecting_ = false;
        told_.clear();
        return "the link is open again (" + opener_->target().Describe() +
               "); showing " + ModeWords(k_.OpMode()) + " again";
      default:
        // The attempts' socket errors are told by the reconnecting lines.
        if (reconnecting_ && IsSocketErrorEvent(code)) return "";
        return EventWords(code);
    }
  }

  void Json(json object) {
    if (!o_.json) return;
    object["time"] = Now(true);
    // A scale's weight text is bytes, not UTF-8.
    std::cout << object.dump(-1, ' ', false, json::error_handler_t::replace)
              << "\n"
              << std::flush;
  }

  // A reason as the rest of a line: a clause, without its full stop.
  static std::string Sentence(const std::string& reason) {
    std::string text = Clause(reason);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
      text.pop_back();
    }
    return text;
  }

  // Notices go to stderr; on a terminal the live line is cleared first and
  // drawn again after.
  void Notice(const std::string& text) {
    if (tty_ && !line_.empty()) std::cout << "\r\033[K" << std::flush;
    std::cerr << "kolvar watch: " << text << "\n" << std::flush;
    if (tty_ && !line_.empty()) std::cout << line_ << std::flush;
  }

  const WatchOptions& o_;
  PosixHost host_;
  Scale scale_;
  // The classic control underneath, for the settings a saved control keeps.
  Kolvar& k_;
  std::unique_ptr<LinkOpener> opener_;
  const bool tty_;
  int32_t mode_ = kvSyncStdReso;
  bool stop_ = false;
  bool link_failed_ = false;
  bool reconnecting_ = false;
  // The link error last told in words, so that it is told once.
  std::string told_;
  bool draw_posted_ = false;
  std::string line_;
};

}  // namespace

void AddWatchCommand(CLI::App& app, int* status) {
  auto options = std::make_shared<WatchOptions>();
  CLI::App* cmd = app.add_subcommand(
      "watch",
      "Show live weight until Ctrl-C: kolvar watch --serial /dev/ttyUSB0 (or "
      "--tcp-client HOST:PORT, or --tcp-server PORT)");
  AddLinkOptions(*cmd, options->link);
  options->mode_option =
      cmd->add_option("--mode", options->mode,
                      "Weights to poll: std, high (resolution) or metro "
                      "(default std)")
          ->check(CLI::IsMember({"std", "high", "metro"}));
  options->rate_option =
      cmd->add_option("--rate", options->rate,
                      "Polls a second: fastest, or 1 to 10 (default fastest)")
          ->check(CLI::IsMember(
              {"fastest", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  options->changed_option = cmd->add_flag(
      "--changed", options->changed,
      "Show a reading only when the weight or the status changed");
  cmd->add_flag("--json", options->json,
                "One JSON object a line: readings and link events");
  cmd->add_flag("--no-reconnect", options->no_reconnect,
                "End when the link cannot be opened or is closed, instead of "
                "opening it again");
  cmd->footer(
      "On a terminal the reading is rewritten in place; otherwise one line a "
      "reading. A link that cannot be opened is tried again every 3 seconds; "
      "one that goes down (a pulled cable, a restarted scale, three failed "
      "replies) is opened again by the control after 1 second, then waiting "
      "longer after each failed attempt, up to 30 seconds. With --store, "
      "--mode, --rate and --changed default to the saved control's settings. "
      "Exit status: 0 after Ctrl-C, 1 when the link failed with "
      "--no-reconnect, 2 on a usage or setup error.");
  cmd->callback([status, options] { *status = Watch(*options).Run(); });
}

}  // namespace kolvar::app
