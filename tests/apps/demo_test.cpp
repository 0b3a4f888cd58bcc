// The demo's readings: each line holds the weight and the status of one
// weight reply, and what the scale did with a zero or tare is said.
#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_program.h"

namespace kolvar::app {
namespace {

// Without a terminal the demo writes one line a reading, indented by two
// blanks; its narration starts at the margin.
bool IsReading(const std::string& line) {
  return line.rfind("  ", 0) == 0 && line.rfind("  (", 0) != 0;
}

// The number a reading starts with, whatever its decimal places.
std::optional<double> WeightOf(const std::string& reading) {
  const std::size_t start = reading.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  double value = 0;
  const char* end = reading.data() + reading.size();
  const auto [stop, error] =
      std::from_chars(reading.data() + start, end, value);
  if (error != std::errc() || stop == end || *stop != ' ') return std::nullopt;
  return value;
}

std::string FirstReadingAfter(const std::vector<std::string>& lines,
                              const std::string& start) {
  bool seen = false;
  for (const std::string& line : lines) {
    if (line.find(start) != std::string::npos) seen = true;
    if (seen && IsReading(line)) return line;
  }
  return "";
}

TEST(Demo, EachReadingIsTheWeightAndStatusOfOneReply) {
  const ProgramRun run = ChildProgram({"demo"}, false).Finish(60);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The closing line is a whole line, and its hint runs from where the
  // user is: the program as it was started.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  const std::string closing =
      run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
  EXPECT_NE(closing.find("Try `" + ProgramUnderTest() + " sim --help`"),
            std::string::npos)
      << closing;
  std::vector<std::string> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);

  // Gross at zero is a weight of 0, whatever it was before the zero.
  for (const std::string& line : lines) {
    if (IsReading(line) && line.find("at zero, gross") != std::string::npos) {
      EXPECT_EQ(WeightOf(line), 0.0) << line;
    }
  }
  for (const char* command : {"tare", "zero"}) {
    const std::string took =
        std::string("the scale took the ") + command + " command";
    const std::string refused =
        std::string("the scale refused the ") + command + " command";
    const bool taken = run.out.find(took) != std::string::npos;
    EXPECT_TRUE(taken || run.out.find(refused) != std::string::npos)
        << command << ":\n"
        << run.out;
    if (!taken) continue;
    // The weight read after a taken tare or zero is 0.
    const std::string next = FirstReadingAfter(lines, took);
    EXPECT_EQ(WeightOf(next), 0.0) << command << ": " << next;
  }
}

}  // namespace
}  // namespace kolvar::app
