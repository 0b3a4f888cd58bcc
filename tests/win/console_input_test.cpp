// kolvar console reading a real console: lines typed into it (as key events
// in its input buffer) that are not ASCII reach the console as UTF-8, and
// Ctrl-Z then Enter ends the input. The suite needs a console of its own
// to share with kolvar.exe: under Wine, a terminal as its standard input
// (with_a_console.sh gives it one).
#include <windows.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_quoting.h"
#include "gtest/gtest.h"
#include "kolvar_run.h"
#include "nlohmann/json.hpp"
#include "platform/win/win_text.h"

namespace kolvar {
namespace {

namespace fs = std::filesystem;

using testing::KolvarProgram;
using testing::KolvarRun;
using testing::RunKolvar;

// One key pressed and let go, as the console's input buffer has it.
void Type(HANDLE console, const std::wstring& keys) {
  std::vector<INPUT_RECORD> records;
  for (const wchar_t c : keys) {
    for (const bool down : {true, false}) {
      INPUT_RECORD r{};
      r.EventType = KEY_EVENT;
      r.Event.KeyEvent.bKeyDown = down;
      r.Event.KeyEvent.wRepeatCount = 1;
      r.Event.KeyEvent.uChar.UnicodeChar = c;
      if (c == L'\r') r.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
      if (c == L'\x1a') {
        r.Event.KeyEvent.wVirtualKeyCode = 'Z';
        r.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
      }
      records.push_back(r);
    }
  }
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(console, records.data(),
                                 static_cast<DWORD>(records.size()), &written))
      << SystemErrorText(GetLastError());
  ASSERT_EQ(written, records.size());
}

// The start of a text, for a failure's message: a reply can be 50 kB.
std::string Start(const std::string& text) {
  return text.size() <= 300 ? text : text.substr(0, 300) + "...";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ConsoleInput, TypedLinesArriveAsUtf8AndCtrlZEndsTheInput) {
  if (KolvarProgram().empty()) {
    GTEST_SKIP() << "KOLVAR_TEST_KOLVAR names no kolvar.exe";
  }
  const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(console, &mode))
      << "standard input is no console: run this suite on one (under Wine "
         "with a terminal as its input, as with_a_console.sh does)";
  HANDLE input = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), console, GetCurrentProcess(),
                              &input, 0, TRUE, DUPLICATE_SAME_ACCESS));
  const fs::path dir =
      fs::temp_directory_path() /
      (L"kolvar-console-" + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(dir);

  // Each names a property that is not there, and the reply quotes the name
  // as the console read it. In Windows-1252, beyond it, and beyond the BMP:
  // a line longer than a read with each pair's high half at an odd place,
  // so that a read ends between the halves of one.
  std::wstring elephants = L"a";
  for (int i = 0; i < 3000; ++i) elephants += L"\U0001f418";
  const std::vector<std::wstring> names = {
      L"J\u00fcrgen", L"\u0396\u03c5\u03b3\u03cc\u03c2", elephants};
  FlushConsoleInputBuffer(console);
  for (const std::wstring& name : names) Type(console, L"get " + name + L"\r");
  Type(console, L"\x1a\r");

  const KolvarRun run = RunKolvar(dir, {L"console"}, input);
  CloseHandle(input);
  FlushConsoleInputBuffer(console);
  std::error_code ignored;
  fs::remove_all(dir, ignored);

  EXPECT_EQ(run.exit_code, 0u) << run.err;
  const std::vector<std::string> replies = Lines(run.out);
  ASSERT_EQ(replies.size(), names.size()) << Start(run.out) << run.err;
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json reply = nlohmann::json::parse(replies[i]);
    const std::string error = reply.value("error", "");
    EXPECT_EQ(
        error.rfind(
            "No property named " + QuoteBytes(WideToUtf8(names[i])) + " ", 0),
        0u)
        << Start(replies[i]);
  }
}

}  // namespace
}  // namespace kolvar
