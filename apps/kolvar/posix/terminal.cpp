#include "terminal.h"

#include <signal.h>
#include <unistd.h>

namespace kolvar::app {

// A reader that goes away (`kolvar watch | head -1`) makes a write fail with
// EPIPE instead of ending the program in the middle of a line, with a
// simulator's link left behind; the command then ends cleanly
// (interrupts.h).
void PrepareStandardStreams() { signal(SIGPIPE, SIG_IGN); }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

LocalCalendarTime LocalTime(std::time_t seconds) {
  LocalCalendarTime time;
  localtime_r(&seconds, &time.local);
  time.offset_seconds = time.local.tm_gmtoff;
  return time;
}

}  // namespace kolvar::app
