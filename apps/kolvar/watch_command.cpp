// kolvar watch: the control polls the scale and the weight, units and
// status are shown live until Ctrl-C, a number of readings or a time is
// over, as text, JSON or CSV. A link that goes down is opened again by the
// control itself (AutoReconnect), and watch says in words what happens;
// with --no-reconnect it ends instead.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
#include "link_words.h"
#include "local_time.h"
#include "reading_json.h"
#include "standard_output.h"
#include "terminal.h"
#include "usage_errors.h"
#include "watch_formats.h"

namespace kolvar::app {
namespace {

using json = nlohmann::ordered_json;

using Clock = std::chrono::steady_clock;

constexpr double kRetrySeconds = 3.0;
// A weighing due while the control is inside a wait of its own is tried
// again this soon.
constexpr double kBusySeconds = 0.05;

enum class Format { kText, kJson, kCsv };

struct WatchOptions {
  LinkOptions link;
  std::string mode = "standard";
  std::string rate = "fastest";
  bool changed = false;
  bool json = false;
  std::string format = "text";
  // Empty when not given; checked by the options (Counting, Seconds).
  std::string count;
  std::string interval;
  std::string duration;
  bool no_reconnect = false;
  CLI::Option* mode_option = nullptr;
  CLI::Option* rate_option = nullptr;
  CLI::Option* changed_option = nullptr;
};

std::optional<double> SecondsOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return ReadDecimal(text);
}

std::uint64_t CountOf(const std::string& text) {
  std::uint64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// "2.5 seconds", "3600 seconds", "1 second".
std::string SecondsWords(double seconds) {
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed)
          .ptr;
  return std::string(text, end) + (seconds == 1 ? " second" : " seconds");
}

std::string RateWords(int32_t rate, std::optional<double> interval) {
  if (interval) return "one reading every " + SecondsWords(*interval);
  if (rate == kvSyncFastest) return "as fast as the scale answers";
  return std::to_string(rate) + " per second at most";
}

Resolution ResolutionOfMode(int32_t mode) {
  switch (mode) {
    case kvSyncHighReso: return Resolution::kHigh;
    case kvSyncMetro: return Resolution::kMetrology;
    default: return Resolution::kStandard;
  }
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
        format_(o_.json || o_.format == "json" ? Format::kJson
                : o_.format == "csv"           ? Format::kCsv
                                               : Format::kText),
        count_(CountOf(o_.count)),
        interval_(SecondsOf(o_.interval)),
        duration_(SecondsOf(o_.duration)),
        scale_(host_),
        k_(scale_.control()),
        tty_(StandardOutputIsTerminal() && format_ == Format::kText) {}

  int Run(Interrupts& interrupts) {
    try {
      const LinkTarget target = ConfigureLink(o_.link, host_, k_);
      ApplyPolling();
      scale_.SetAutoReconnect(!o_.no_reconnect);
      opener_ = std::make_unique<LinkOpener>(scale_, target);
    } catch (const UsageError& e) {
      std::cerr << UsageLine("watch", e.what()) << "\n";
      return kExitUsage;
    } catch (const std::exception& e) {
      std::cerr << "kolvar watch: " << e.what() << "\n";
      return kExitUsage;
    }
    // The header comes first, so that a reader has it even when no
    // reading follows.
    if (format_ == Format::kCsv) std::cout << CsvHeader() << "\n" << std::flush;
    scale_.SetOnEvent(
        [this](Scale&, const Scale::Event& event) { OnEvent(event.code); });
    OnSerialDeviceChanged(host_, [this](const SerialDeviceChange& change) {
      ShowDeviceChange(change);
    });
    const Interrupts::Delivery delivery = interrupts.Deliver(host_, [this] {
      interrupted_ = !stop_;
      StopWatching("stopped");
    });
    if (!interrupts.caught()) {
      Notice(
          "cannot catch Ctrl-C on this system; it will end the program "
          "at once");
    }
    // The time runs from the start, waiting for the link included.
    if (duration_) {
      host_.StartTimer(*duration_, [this] {
        duration_over_ = true;
        StopWatching("stopped after " + SecondsWords(*duration_));
      });
    }
    int status = Loop();
    try {
      scale_.Close();
    } catch (const std::exception& e) {
      Notice(std::string("closing the link: ") + e.what());
    }
    if (tty_ && !line_.empty()) std::cout << "\n" << std::flush;
    line_.clear();  // nothing to draw again under the last notice
    // Readings asked for and not had are a failure, not a success.
    if (status == kExitDone && duration_over_ && count_ > 0 &&
        shown_ < count_) {
      Notice("only " + std::to_string(shown_) + " of the " +
             std::to_string(count_) + " readings asked for came in " +
             SecondsWords(*duration_));
      status = kExitFailed;
    }
    Notice(ended_.empty() ? "stopped" : ended_);
    if (output_failed_) return kExitFailed;
    return interrupted_ ? kExitInterrupted : status;
  }

 private:
  // Options given on the command line win; otherwise a saved control keeps
  // its own polling settings when they poll and notify at all.
  void ApplyPolling() {
    const bool store = o_.link.store_option->count() > 0;
    const int32_t mode = o_.mode == "high"        ? kvSyncHighReso
                         : o_.mode == "metrology" ? kvSyncMetro
                                                  : kvSyncStdReso;
    mode_ = mode;
    if (store && o_.mode_option->count() == 0 && k_.OpMode() >= kvSyncStdReso &&
        k_.OpMode() <= kvSyncMetro) {
      mode_ = k_.OpMode();
    }
    resolution_ = ResolutionOfMode(mode_);
    // Polling starts only when the link opens; with --interval watch weighs
    // by itself and the control does not poll at all.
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

  // 0 when stopped (Ctrl-C, --count, --duration); 1 when the link failed
  // and is not to be opened again.
  int Loop() {
    std::string last_failure;
    while (!stop_) {
      Notice(opener_->WaitingWords() + " (Ctrl-C stops)");
      OpenOutcome opened;
      try {
        if (!interval_) k_.SetOpMode(mode_);
        opened = opener_->Open(stop_);
      } catch (const std::exception& e) {
        opened.why = e.what();
      }
      if (stop_) return kExitDone;
      if (!opened.open) {
        // A port that is taken stays taken: waiting would only hide it.
        if (o_.no_reconnect || opened.lasting) {
          Notice(opened.why);
          Json({{"event", "open-failed"}, {"error", opened.why}});
          return kExitFailed;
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
             ModeWords(mode_) + ", " + RateWords(k_.SyncRate(), interval_) +
             (o_.no_reconnect ? "" : "; a lost link is opened again") +
             " (Ctrl-C stops)");
      Json({{"event", "connected"}, {"link", opener_->target().Describe()}});
      if (interval_) {
        next_weighing_ = Clock::now();
        host_.Post([this] { Weigh(); });
      }
      // Until Ctrl-C, the readings or the time asked for, or a closed link
      // that is not opened again.
      host_.Run();
      return link_failed_ && !stop_ ? kExitFailed : kExitDone;
    }
    return kExitDone;
  }

  void Pause() {
    if (!stop_) host_.RunFor(kRetrySeconds);
  }

  // Ends the watch from a handler, also one inside a wait of the control.
  void StopWatching(const std::string& why) {
    if (stop_) return;
    stop_ = true;
    ended_ = why;
    // Ends a wait for a scale to connect within half a second.
    scale_.AbortListen();
    host_.Stop();
  }

  // With --interval: one weighing, shown by the events it raises, then the
  // next at the next multiple of the interval still ahead (those a slow
  // reply overran are skipped, not made up for).
  void Weigh() {
    if (stop_) return;
    // Never a weighing inside one of the control's waits, where it would
    // only find the control busy.
    if (host_.Depth() > 1 || weighing_) {
      host_.StartTimer(kBusySeconds, [this] { Weigh(); });
      return;
    }
    if (scale_.IsOpen()) {
      weighing_ = true;
      // A weighing that fails is told by its event: a time-out, a closed
      // link, a link error.
      static_cast<void>(scale_.Weigh(resolution_));
      weighing_ = false;
    }
    if (stop_) return;
    const auto interval = std::max<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(*interval_)),
        Clock::duration(1));
    const auto now = Clock::now();
    if (next_weighing_ <= now) {
      next_weighing_ += ((now - next_weighing_) / interval + 1) * interval;
    }
    host_.StartTimer(
        std::chrono::duration<double>(next_weighing_ - now).count(),
        [this] { Weigh(); });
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
    if (stop_) return;
    Reading reading = scale_.LastReading();
    if (reading.text.empty()) return;  // no weight reply yet
    // A status alone is no new reading: the probe of a link opened again
    // decodes no weight, and the last one must not be shown as news.
    if (reading.time == shown_time_) return;
    shown_time_ = reading.time;
    // Outside the update loop the control does not know what was asked.
    if (interval_) reading.resolution = resolution_;
    const std::uint64_t sequence = ++shown_;
    switch (format_) {
      case Format::kJson: Json(ReadingRecord(reading, sequence)); break;
      case Format::kCsv:
        std::cout << CsvReadingLine(ReadingRecord(reading, sequence)) << "\n"
                  << std::flush;
        break;
      case Format::kText:
        if (tty_) {
          // A live line for a person, short enough not to wrap.
          line_ = ReadingWords(reading.value, reading.units, reading.status);
          std::cout << "\r\033[K" << line_ << std::flush;
        } else {
          std::cout << TextReadingLine(reading, sequence) << "\n" << std::flush;
        }
        break;
    }
    // Readings that no one receives are not worth taking.
    if (StandardOutputFailed()) {
      output_failed_ = true;
      // A reader that went away is the usual ending of a pipe, said by
      // the exit status alone.
      StopWatching(OutputReaderGone()
                       ? "stopped"
                       : "stopped: standard output cannot be written");
      return;
    }
    if (count_ > 0 && shown_ >= count_) {
      StopWatching("stopped after " + std::to_string(count_) +
                   (count_ == 1 ? " reading" : " readings"));
    }
  }

  void ShowEvent(int16_t code) {
    Failure why = scale_.LinkError();
    // In the words the user gave the link.
    why.reason = LinkReasonWords(opener_->target(), why,
                                 SerialNameHint(opener_->target().path));
    if (format_ == Format::kJson) {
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
    if (!words.empty()) ShowLinkLine(words);
  }

  // The same path now leads to another device: commands now go to whatever
  // serves that one, which may be no scale.
  void ShowDeviceChange(const SerialDeviceChange& change) {
    // A terminal number that another program took again keeps its name.
    const std::string words =
        change.was == change.now
            ? "the device at " + change.path + " is now a different device " +
                  "under the same name (" + change.now +
                  "): the terminal it led to ended, and another program's "
                  "took its number"
            : "the device at " + change.path +
                  " is now a different device (was " + change.was + ", now " +
                  change.now + ")";
    if (format_ == Format::kJson) {
      Json({{"event", "device-changed"},
            {"text", words},
            {"path", change.path},
            {"was", change.was},
            {"now", change.now}});
      return;
    }
    ShowLinkLine(words);
  }

  void ShowLinkLine(const std::string& words) {
    const auto now = std::chrono::system_clock::now();
    if (tty_) {
      std::cout << "\r\033[K" << LocalClockTime(now) << "  ! " << words << "\n"
                << line_ << std::flush;
    } else if (format_ == Format::kCsv) {
      // Standard output holds readings only.
      std::cerr << IsoLocalTime(now) << "  ! " << words << "\n" << std::flush;
    } else {
      std::cout << IsoLocalTime(now) << "  ! " << words << "\n" << std::flush;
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
               "); showing " + ModeWords(mode_) + " again";
      default:
        // The attempts' socket errors are told by the reconnecting lines.
        if (reconnecting_ && IsSocketErrorEvent(code)) return "";
        return EventWords(code);
    }
  }

  void Json(json object) {
    if (format_ != Format::kJson) return;
    if (!object.contains("time")) {
      object["time"] = IsoLocalTime(std::chrono::system_clock::now());
    }
    std::cout << JsonLine(object) << "\n" << std::flush;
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
  const Format format_;
  // 0 for no limit.
  const std::uint64_t count_;
  const std::optional<double> interval_;
  const std::optional<double> duration_;
  AppHost host_;
  Scale scale_;
  // The classic control underneath, for the settings a saved control keeps.
  Kolvar& k_;
  std::unique_ptr<LinkOpener> opener_;
  const bool tty_;
  int32_t mode_ = kvSyncStdReso;
  Resolution resolution_ = Resolution::kStandard;
  Clock::time_point next_weighing_;
  bool weighing_ = false;
  // Readings shown so far, and the last one's sequence number.
  std::uint64_t shown_ = 0;
  // When the weight of the last reading shown was decoded.
  std::chrono::system_clock::time_point shown_time_;
  bool duration_over_ = false;
  // What ended the watch, for the last notice.
  std::string ended_;
  bool output_failed_ = false;
  bool stop_ = false;
  // Ended by a signal (Ctrl-C, SIGTERM), not by what was asked.
  bool interrupted_ = false;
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
      std::string("Show live weight until Ctrl-C: kolvar watch --serial ") +
          kSerialExample +
          " (or "
          "--tcp-client HOST:PORT, or --tcp-server PORT)");
  AddLinkOptions(*cmd, options->link);
  options->mode_option =
      cmd->add_option("--mode", options->mode,
                      "The resolution to poll at: standard, high or metrology "
                      "(default standard; std and metro are taken too)")
          // A transform, so that an alias is taken as the name it stands for.
          ->transform(OneOf({"standard", "high", "metrology"},
                            {{"std", "standard"}, {"metro", "metrology"}}));
  options->rate_option =
      cmd->add_option("--rate", options->rate,
                      "Polls a second: fastest, or 1 to 10 (default fastest)")
          ->check(OneOf(
              {"fastest", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  cmd->add_option("--interval", options->interval,
                  "One reading every SECONDS (2.5, 60, 0.2), slower than once "
                  "a second too, instead of polling at --rate")
      ->type_name("SECONDS")
      ->check(Seconds())
      ->excludes(options->rate_option);
  options->changed_option = cmd->add_flag(
      "--changed", options->changed,
      "Show a reading only when the weight or the status changed");
  cmd->add_option("--count", options->count,
                  "Stop after N readings (exit status 0)")
      ->type_name("N")
      ->check(Counting());
  cmd->add_option("--duration", options->duration,
                  "Stop after SECONDS, waiting for the link included (exit "
                  "status 0, or 1 when --count readings did not all come)")
      ->type_name("SECONDS")
      ->check(Seconds());
  CLI::Option* format =
      cmd->add_option("--format", options->format,
                      "text (default), json (one object a line: readings "
                      "and link events) or csv (a header, then one line a "
                      "reading; link events go to standard error as text)")
          ->check(OneOf({"text", "json", "csv"}));
  cmd->add_flag("--json", options->json, "The same as --format json")
      ->excludes(format);
  cmd->add_flag("--no-reconnect", options->no_reconnect,
                "End when the link cannot be opened or is closed, instead of "
                "opening it again");
  cmd->footer(
      "Every reading has its sequence number (from 1), its time (ISO 8601, "
      "local, with milliseconds and the offset from UTC: "
      "2026-12-24T07:01:07.123+01:00), the resolution, the weight (none over "
      "or under capacity: the condition instead), the units, the weight text "
      "as the scale sent it (bytes that are not printable ASCII as \\u00XX, "
      "a backslash as \\\\) and the status, in words and as flags. On a "
      "terminal the text reading is one live line, rewritten in place; "
      "otherwise one line a reading. A link that cannot be opened is tried "
      "again every 3 seconds; one that goes down (a pulled cable, a "
      "restarted scale, three failed replies) is opened again by the "
      "control after 1 second, then waiting longer after each failed "
      "attempt, up to 30 seconds; a port to listen on that is in use ends "
      "watch. With --store, --mode, --rate and --changed default to the "
      "saved control's settings, and the file is only read, unless --save is "
      "given. Exit status: 0 after --count readings or --duration; 1 when "
      "the link failed with --no-reconnect, the port to listen on is in "
      "use, or --duration ended before --count readings came; 2 on a usage "
      "or setup error; 130 after Ctrl-C (kolvar --help has the table).");
  cmd->callback([status, options] {
    Interrupts interrupts;
    *status = Watch(*options).Run(interrupts);
  });
}

}  // namespace kolvar::app
