// Why something failed, as the scale layer returns it and the control's
// parts keep it.
#pragma once

#include <cstdint>
#include <string>

namespace kolvar {

// Why something failed: an error number where there is one (a kolvar::Error
// number, a socket error number, or a ScaleCommEvent code such as 4 for a
// time-out), else 0, and what happened in words.
struct Failure {
  // Where an opening failed: at this machine's own device or port (a setup
  // error: the device is missing or busy, the port is taken), on the way to
  // the scale (a refused connection, no answer from the network), or at the
  // status probe once the link was open. kNone for any other failure.
  enum class Stage { kNone, kLocal, kLink, kProbe };

  int32_t number = 0;
  std::string reason;
  Stage stage = Stage::kNone;
};

}  // namespace kolvar
