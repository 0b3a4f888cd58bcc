// kolvar_soak [--seconds N] [--seed S]: the soak, its counts on standard
// output; exit status 1 and the broken invariant, with the seed that
// replays it, on standard error.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "soak/soak_run.h"

namespace {

// Reads the options, runs the soak once and turns its outcome into output and an exit status: 0
// when it completes, 1 when it throws and 2 for a bad command line. A number counts only if the
// entire text was consumed, so "10x" is refused.
template <typename T>
bool ReadNumber(std::string_view text, T& value) {
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

int Usage() {
  std::cerr << "usage: kolvar_soak [--seconds N] [--seed S]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kolvar::soak::SoakOptions options;
  // Set before the options are read, so that --seed can override it; without that option each run
  // takes its seed from the clock.
  options.seed = static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count());
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Both options need a value, so an argument with nothing after it is an error.
    if (i + 1 >= argc) return Usage();
    const std::string_view value = argv[++i];
    if (arg == "--seconds") {
      if (!ReadNumber(value, options.seconds) || !(options.seconds > 0)) {
        return Usage();
      }
    } else if (arg == "--seed") {
      if (!ReadNumber(value, options.seed)) return Usage();
    } else {
      return Usage();
    }
  }
  try {
    const kolvar::soak::SoakCounts counts = kolvar::soak::RunSoak(options);
    std::cout << kolvar::soak::Describe(options, counts) << std::flush;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "soak failed, seed " << options.seed << " (--seed "
              << options.seed << " replays it): " << e.what() << "\n";
    return 1;
  }
}
