#pragma once

namespace kolvar::app {

// Blocks SIGINT and SIGTERM for the process and returns a signalfd that
// becomes readable when one arrives, so a loop can end cleanly; -1 when the
// system refuses.
int InterruptSignals();

}  // namespace kolvar::app
