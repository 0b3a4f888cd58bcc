/*
 * Reports whether standard output is a terminal and breaks a time into local calendar fields with
 * its offset in seconds east of UTC; the standard streams need no preparation here.
 */
#include "terminal.h"

#include <unistd.h>

namespace kolvar::app {

void PrepareStandardStreams() {}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

LocalCalendarTime LocalTime(std::time_t seconds) {
  LocalCalendarTime time;
  localtime_r(&seconds, &time.local);
  time.offset_seconds = time.local.tm_gmtoff;
  return time;
}

}  // namespace kolvar::app
