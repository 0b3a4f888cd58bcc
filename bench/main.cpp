// kolvar_bench: the measurements behind ./scripts/bench, as JSON lines on
// standard output. Run it through that script, which builds what it needs,
// pins it to one CPU and turns the lines into a table and a chart.
#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "measures.h"
#include "parts.h"

namespace {

constexpr const char* kUsage =
    "usage: kolvar_bench [options] PART...\n"
    "  PART: round-trip, polling, waits, one-shot, all (those four), or\n"
    "        flood tcp | flood pty (each in a process of its own), or\n"
    "        raw-weigh HOST PORT (one-shot's raw client)\n"
    "  --kolvar PATH    the kolvar command, for its console\n"
    "  --python PATH    a Python 3 interpreter (default /usr/bin/python3)\n"
    "  --poller PATH    bench/python_poller.py\n"
    "  --rounds N       round-trip rounds, each case one batch (default 40)\n"
    "  --batch N        requests in a batch (default 250)\n";

// Takes the text only if from_chars used up every character, so "250" gives 250 while "25x" is
// refused because end stops at the x. Empty text, 0, negatives and numbers too big for an int are
// refused too. The throw ends in usage and status 2 for an option, but in status 1 for raw-weigh's
// PORT, which is parsed in the later try block.
int Count(std::string_view text, const char* option) {
  int value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      value < 1) {
    throw std::invalid_argument(std::string(option) +
                                " takes a whole number above 0, not \"" +
                                std::string(text) + "\"");
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolvar::bench;
  // An empty kolvar or poller path means "not given"; only the parts that need one insist on it.
  Programs programs{"", "/usr/bin/python3", ""};
  int rounds = 40;
  int batch = 250;
  std::vector<std::string> parts;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // Captures i by reference and moves it on, so the loop's own increment then steps past the
      // value: with "--rounds" at index 1, i becomes 2 here and the next option is read from 3.
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "-h" || arg == "--help") {
        std::cout << kUsage;
        return 0;
      } else if (arg == "--kolvar") {
        programs.kolvar = value();
      } else if (arg == "--python") {
        programs.python = value();
      } else if (arg == "--poller") {
        programs.poller = value();
      } else if (arg == "--rounds") {
        rounds = Count(value(), "--rounds");
      } else if (arg == "--batch") {
        batch = Count(value(), "--batch");
      } else if (!arg.empty() && arg[0] == '-') {
        throw std::invalid_argument("unknown option " + arg);
      } else {
        parts.push_back(arg);
      }
    }
    if (parts.empty()) throw std::invalid_argument("name a part to run");
  } catch (const std::exception& e) {
    std::cerr << "kolvar_bench: " << e.what() << "\n" << kUsage;
    return 2;
  }

  // Flushed record by record, so finished measurements are already out if a later part throws.
  const Emit emit = [](const nlohmann::json& record) {
    std::cout << record.dump() << "\n" << std::flush;
  };
  try {
    // Handled before the meta record, so that standard output carries nothing but the scale's
    // reply. OneShot starts this program again in this mode and takes its exit status as the
    // result.
    if (parts[0] == "raw-weigh") {
      if (parts.size() != 3) throw std::invalid_argument("raw-weigh HOST PORT");
      return RawWeigh(parts[1], Count(parts[2], "raw-weigh's PORT"));
    }
    // Returns without reaching the loop, so flood can't be combined with other parts in one
    // process.
    if (parts[0] == "flood") {
      if (parts.size() != 2) throw std::invalid_argument("flood tcp|pty");
      Flood(parts[1], emit);
      return 0;
    }
    emit({{"part", "meta"}, {"pinned_cpu", PinnedCpu()}});
    for (const std::string& part : parts) {
      // With "all", one pass of the loop runs the four parts in this order. A missing path stops
      // the run at the part that needs it, after the records of earlier parts.
      const bool all = part == "all";
      if (all || part == "round-trip") {
        if (programs.kolvar.empty() || programs.poller.empty()) {
          throw std::invalid_argument("round-trip needs --kolvar and --poller");
        }
        RoundTrips(programs, rounds, batch, emit);
      }
      if (all || part == "polling") Polling(emit);
      if (all || part == "waits") {
        if (programs.kolvar.empty()) {
          throw std::invalid_argument("waits needs --kolvar");
        }
        Waits(programs, emit);
      }
      if (all || part == "one-shot") {
        if (programs.kolvar.empty()) {
          throw std::invalid_argument("one-shot needs --kolvar");
        }
        // The link is resolved in the spawned child before its exec, when it still names this
        // program, so the raw client is this same binary.
        OneShot(programs, "/proc/self/exe", emit);
      }
      if (!all && part != "round-trip" && part != "polling" &&
          part != "waits" && part != "one-shot") {
        throw std::invalid_argument("unknown part " + part);
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "kolvar_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
