#pragma once

namespace kolvar::app {

// Blocks SIGINT and SIGTERM for the process and returns a signalfd that
// becomes readable when one arrives, so a loop can end cleanly; -1 when the
// system refuses.
// Call it before starting any thread, which then inherits the blocked mask:
// a signal that reached another thread would end the process at once.
int InterruptSignals();

// Reads the signals waiting on that descriptor, so its watch goes quiet.
void ReadPendingSignals(int fd);

}  // namespace kolvar::app
