#include "terminal.h"

#include <unistd.h>

namespace kolvar::app {

void PrepareStandardStreams() {}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace kolvar::app
