// Console input read as UTF-16 pieces, handed on as UTF-8: a surrogate pair
// split between two reads comes out whole, and a read that begins with
// Ctrl-Z ends the input.
#include "console_text.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kolvar::app {
namespace {

struct Case {
  const char* what;
  std::vector<std::wstring> pieces;
  bool ctrl_z_ends;
  // What each piece gives, up to the one that ends the input.
  std::vector<std::string> utf8;
  bool ended;
};

TEST(ConsoleText, PiecesComeOutAsUtf8WithSplitPairsJoined) {
  const std::wstring elephant = L"\U0001f418";  // a surrogate pair
  const std::wstring high = elephant.substr(0, 1);
  const std::wstring low = elephant.substr(1);
  const Case cases[] = {
      {"ASCII as it is", {L"get Ver\r\n"}, true, {"get Ver\r\n"}, false},
      {"Windows-1252 and beyond",
       {L"J\u00fcrgen \u0396\u03c5\u03b3\u03cc\u03c2\r\n"},
       true,
       {"J\xC3\xBCrgen \xCE\x96\xCF\x85\xCE\xB3\xCF\x8C\xCF\x82\r\n"},
       false},
      {"a pair in one piece",
       {L"a" + elephant + L"b"},
       true,
       {"a\xF0\x9F\x90\x98"
        "b"},
       false},
      {"a pair split between two reads",
       {L"a" + high, low + L"b\r\n"},
       true,
       {"a",
        "\xF0\x9F\x90\x98"
        "b\r\n"},
       false},
      {"a read of the high half alone",
       {L"a", high, low, L"\r\n"},
       true,
       {"a", "", "\xF0\x9F\x90\x98", "\r\n"},
       false},
      {"Ctrl-Z first ends the input",
       {L"get Ver\r\n", L"\x1a\r\n", L"quit\r\n"},
       true,
       {"get Ver\r\n", ""},
       true},
      {"Ctrl-Z later is a character",
       {L"a\x1a\r\n"},
       true,
       {"a\x1a\r\n"},
       false},
      {"without processed input Ctrl-Z is a character",
       {L"\x1a\r\n"},
       false,
       {"\x1a\r\n"},
       false},
      {"a half with no other half is U+FFFD",
       {L"a" + high, L"b"},
       true,
       {"a",
        "\xEF\xBF\xBD"
        "b"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wchar_t held = 0;
    std::vector<std::string> utf8;
    bool ended = false;
    for (const std::wstring& piece : c.pieces) {
      const ConsoleText text = DecodeConsolePiece(held, piece, c.ctrl_z_ends);
      utf8.push_back(text.utf8);
      held = text.held;
      ended = text.ended;
      if (ended) break;
    }
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(ended, c.ended);
  }
}

}  // namespace
}  // namespace kolvar::app
