// Opening the scale's link and, when it fails, telling why in words: the
// control keeps the reason (the device and the system's reason, the socket
// error, the unanswered probe), and these words add what to check.
#pragma once

#include <string>

#include "kolvar/scale.h"
#include "link_options.h"

namespace kolvar::app {

struct OpenOutcome {
  bool open = false;
  // The local side failed: the device cannot be opened, the port cannot be
  // listened on.
  bool local_failure = false;
  // Trying again would not mend it while the user does nothing: the port
  // to listen on is taken or not allowed. (A missing device may be plugged
  // in, a scale may come.)
  bool lasting = false;
  bool interrupted = false;
  std::string why;  // in words, when not open
};

class LinkOpener {
 public:
  LinkOpener(Scale& scale, LinkTarget target);

  // While Open runs, events belong to the opening: its outcome explains
  // them as a whole.
  bool opening() const { return opening_; }

  // Opens the link, then says why when it failed. *interrupted is read
  // after the attempt: set it (and call AbortListen) from a signal watch.
  OpenOutcome Open(const bool& interrupted);

  // "waiting for a scale to connect on port 10001", ...
  std::string WaitingWords() const;

  const LinkTarget& target() const { return target_; }

 private:
  std::string Explain(const Failure& failure) const;

  Scale& scale_;
  LinkTarget target_;
  bool opening_ = false;
};

// A failure's reason as a clause that follows "kolvar weigh: ".
std::string Clause(const std::string& reason);

// Why a scale command got no good reply, in words.
std::string CommandFailureWords(const Failure& failure);

}  // namespace kolvar::app
