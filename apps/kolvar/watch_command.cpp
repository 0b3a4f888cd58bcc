// kolvar watch: the control polls the scale and the weight, units and
// status are shown live until Ctrl-C; a link closed by failures is opened
// again every few seconds.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app_host.h"
#include "commands.h"
#include "describe.h"
#include "device_names.h"
#include "interrupts.h"
#include "kolvar/kolvar.h"
#include "kolvar/scale.h"
#include "link_opening.h"
#include "link_options.h"
#include "reading_json.h"
#include "terminal.h"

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
  const std::tm local = LocalTime(seconds);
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
        tty_(StandardOutputIsTerminal() && !o_.json) {}

  int Run(Interrupts& interrupts) {
    try {
      const LinkTarget target = ConfigureLink(o_.link, host_, k_);
      ApplyPolling();
      opener_ = std::make_unique<LinkOpener>(scale_, target);
    } catch (const std::exception& e) {
      std::cerr << "kolvar watch: " << e.what() << "\n";
      return 2;
    }
    scale_.SetOnEvent(
        [this](Scale&, const Scale::Event& event) { OnEvent(event.code); });
    const Interrupts::Delivery delivery = interrupts.Deliver(host_, [this] {
      stop_ = true;
      // Ends a wait for a scale to connect within half a second.
      scale_.AbortListen();
      host_.Stop();
    });
    if (!interrupts.caught()) {
      Notice(
          "cannot catch Ctrl-C on this system; it will end the program "
          "at once");
    }
    Loop();
    try {
      scale_.Close();
    } catch (const std::exception& e) {
      Notice(std::string("closing the link: ") + e.what());
    }
    if (tty_ && !line_.empty()) std::cout << "\n" << std::flush;
    line_.clear();  // nothing to draw again under the last notice
    Notice("stopped");
    return 0;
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

  void Loop() {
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
      if (stop_) return;
      if (!opened.open) {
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
      last_failure.clear();
      Notice("connected to " + opener_->target().Describe() + "; showing " +
             ModeWords(k_.OpMode()) + ", " + RateWords(k_.SyncRate()) +
             " (Ctrl-C stops)");
      Json({{"event", "connected"}, {"link", opener_->target().Describe()}});
      link_closed_ = false;
      host_.Run();
      if (link_closed_ && !stop_) {
        // Ticks go on after the closing; in async mode they send nothing.
        k_.SetOpMode(kvAsync);
        Notice("the link was closed; opening it again in " +
               std::to_string(static_cast<int>(kRetrySeconds)) + " seconds");
        Pause();
      }
    }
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
    if (code == kEventLinkClosed) {
      // Reopened from the top of the loop, never from inside this handler.
      link_closed_ = true;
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
    if (o_.json) {
      json event = {{"event", EventName(code)},
                    {"code", code},
                    {"text", EventWords(code)}};
      if (code < kEventWeight || code > kEventSerialError) {
        event["socket_error"] = SocketErrorNumber(code);
      }
      Json(event);
      return;
    }
    if (tty_) {
      std::cout << "\r\033[K" << Now(false) << "  ! " << EventWords(code)
                << "\n"
                << line_ << std::flush;
    } else {
      std::cout << Now(false) << "  ! " << EventWords(code) << "\n"
                << std::flush;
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

  // Notices go to stderr; on a terminal the live line is cleared first and
  // drawn again after.
  void Notice(const std::string& text) {
    if (tty_ && !line_.empty()) std::cout << "\r\033[K" << std::flush;
    std::cerr << "kolvar watch: " << text << "\n" << std::flush;
    if (tty_ && !line_.empty()) std::cout << line_ << std::flush;
  }

  const WatchOptions& o_;
  AppHost host_;
  Scale scale_;
  // The classic control underneath, for the settings a saved control keeps.
  Kolvar& k_;
  std::unique_ptr<LinkOpener> opener_;
  const bool tty_;
  int32_t mode_ = kvSyncStdReso;
  bool stop_ = false;
  bool link_closed_ = false;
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
  cmd->footer(
      "On a terminal the reading is rewritten in place; otherwise one line a "
      "reading. With --store, --mode, --rate and --changed default to the "
      "saved control's settings. Exit status: 0 after Ctrl-C, 2 on a usage "
      "or setup error.");
  cmd->callback([status, options] {
    Interrupts interrupts;
    *status = Watch(*options).Run(interrupts);
  });
}

}  // namespace kolvar::app
