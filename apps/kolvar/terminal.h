// What the command needs of the system's terminal and clock: whether its
// output is a terminal, the standard streams set up for its output, and the
// local time.
#pragma once

#include <ctime>

namespace kolvar::app {

// Before any output: on Windows the streams pass bytes as they are (no
// CR LF), and a console shows UTF-8 and the escapes that redraw a line.
void PrepareStandardStreams();

bool StandardOutputIsTerminal();

// The local calendar time of a moment, with the offset east of UTC in
// seconds that the time zone has then.
struct LocalCalendarTime {
  std::tm local{};
  long offset_seconds = 0;
};
LocalCalendarTime LocalTime(std::time_t seconds);

}  // namespace kolvar::app
