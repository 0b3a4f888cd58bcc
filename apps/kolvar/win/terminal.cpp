#include "terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace kolvar::app {

namespace {

// The console is the user's: what the program changes in it is put back
// when the program ends.
UINT g_output_code_page = 0;
UINT g_input_code_page = 0;
DWORD g_output_mode = 0;
bool g_output_mode_changed = false;

void RestoreConsole() {
  if (g_output_code_page != 0) SetConsoleOutputCP(g_output_code_page);
  if (g_input_code_page != 0) SetConsoleCP(g_input_code_page);
  if (g_output_mode_changed) {
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), g_output_mode);
  }
}

}  // namespace

void PrepareStandardStreams() {
  // The console's protocol and every other output end their lines with LF
  // alone, as on every other system; a Windows console shows them right.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  g_output_code_page = GetConsoleOutputCP();
  g_input_code_page = GetConsoleCP();
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetConsoleMode(out, &g_output_mode)) {
    g_output_mode_changed =
        SetConsoleMode(out, g_output_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  std::atexit(RestoreConsole);
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

LocalCalendarTime LocalTime(std::time_t seconds) {
  LocalCalendarTime time;
  localtime_s(&time.local, &seconds);
  // The local calendar time read as if it were UTC is ahead of the moment
  // by the zone's offset (summer time included).
  std::tm as_utc = time.local;
  time.offset_seconds = static_cast<long>(_mkgmtime(&as_utc) - seconds);
  return time;
}

}  // namespace kolvar::app
