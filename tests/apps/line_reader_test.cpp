/*
 * Feeds LineReader its input in pieces and checks the lines that come out, wherever the pieces are
 * cut. Lines takes all finished lines after each piece, then calls Finish if the case asks for it
 * and takes once more. A line longer than kMaxLineBytes comes out once, marked and without text,
 * and the line after it is read as usual.
 */
#include "line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvar::app {
namespace {

constexpr std::size_t kMax = LineReader::kMaxLineBytes;

// Every line, "!" standing for one that was too long.
std::vector<std::string> Lines(const std::vector<std::string>& pieces,
                               bool finish) {
  LineReader reader;
  std::vector<std::string> lines;
  auto take = [&] {
    while (auto line = reader.Next()) {
      lines.push_back(line->too_long ? "!" : line->text);
      if (line->too_long) {
        EXPECT_TRUE(line->text.empty());
      }
    }
  };
  for (const std::string& piece : pieces) {
    reader.Feed(piece);
    take();
  }
  if (finish) reader.Finish();
  take();
  return lines;
}

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  bool finish;
  std::vector<std::string> lines;
};

TEST(LineReader, CutsLinesWhereverThePiecesEnd) {
  // The bound leaves out the newline: kMax bytes still pass whole, and one more makes the line too
  // long.
  const std::string at_bound(kMax, 'a');
  const Case cases[] = {
      {"one piece", {"get Wt\nset A 1\n"}, false, {"get Wt", "set A 1"}},
      {"split mid line",
       {"ge", "t Wt\nse", "t A 1\n"},
       false,
       {"get Wt", "set A 1"}},
      {"empty lines stay lines", {"\n\nx\n"}, false, {"", "", "x"}},
      {"unfinished line waits", {"get Wt"}, false, {}},
      {"unfinished line at the end", {"a\nget Wt"}, true, {"a", "get Wt"}},
      {"nothing left at the end", {"a\n"}, true, {"a"}},
      {"exactly at the bound", {at_bound + "\nb\n"}, false, {at_bound, "b"}},
      {"one byte past the bound", {at_bound + "a\nb\n"}, false, {"!", "b"}},
      {"past the bound in pieces",
       {at_bound, "a", std::string(5000, 'c'), "\nb\n"},
       false,
       {"!", "b"}},
      {"past the bound at the end", {at_bound, "aa"}, true, {"!"}},
      {"the bound counts each line alone",
       {at_bound + "\n" + at_bound + "\n"},
       false,
       {at_bound, at_bound}},
  };
  for (const Case& c : cases) {
    const auto lines = Lines(c.pieces, c.finish);
    // The loop below indexes both vectors with the same i, so differing sizes must end the test
    // here.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i] == c.lines[i])
          << c.name << ": line " << i << " is " << lines[i].size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace kolvar::app
