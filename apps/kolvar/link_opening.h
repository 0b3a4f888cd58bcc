// Opening the control's link and, when it fails, telling why in words. The
// control's ScaleOpen only answers 0, so the opener watches the events and
// the socket's state during the attempt and, for the local side, tries the
// same device or port once more on a fresh component to hear its reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link_options.h"

namespace kolvar {
class Kolvar;
class PosixHost;
}  // namespace kolvar

namespace kolvar::app {

struct OpenOutcome {
  bool open = false;
  // The local side failed (the device cannot be opened, the port cannot be
  // listened on): a setup error rather than a silent scale.
  bool local_failure = false;
  bool interrupted = false;
  std::string why;  // in words, when not open
};

class LinkOpener {
 public:
  LinkOpener(PosixHost& host, Kolvar& control, LinkTarget target);

  // Hand every ScaleCommEvent code here from the OnScaleComm handler; the
  // codes raised while Open runs are what explains a failure.
  void Record(int16_t code);
  bool opening() const { return opening_; }

  // ScaleOpen(True), then the reason when it failed. *interrupted is read
  // after the attempt: set it (and call AbortListen) from a signal watch.
  OpenOutcome Open(const bool& interrupted);

  // "waiting for a scale to connect on port 10001", ...
  std::string WaitingWords() const;

  const LinkTarget& target() const { return target_; }

 private:
  // Sets local_failure when the device or port itself is at fault.
  std::string Explain(bool& local_failure);
  void Sample();

  PosixHost& host_;
  Kolvar& k_;
  LinkTarget target_;
  bool opening_ = false;
  std::vector<int16_t> codes_;
  bool connected_seen_ = false;
  std::string peer_seen_;
};

}  // namespace kolvar::app
