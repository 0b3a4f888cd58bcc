// Whether standard output took what the command wrote: a full disk, a
// closed pipe or a device that refuses writes must not pass for a command
// that showed its results.
#pragma once

#include <string>

namespace kolvar::app {

// True once a write to standard output failed; the first failure's reason
// is kept for StandardOutputError.
bool StandardOutputFailed();

// Flushes standard output; empty when everything written reached it, else
// why it did not ("No space left on device").
std::string StandardOutputError();

// The system's number of the first failure, 0 while none.
int StandardOutputErrno();

}  // namespace kolvar::app
