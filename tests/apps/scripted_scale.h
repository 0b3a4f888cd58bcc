// A TQS scale reduced to fixed replies, on loopback TCP in a thread, for
// tests that run the kolvar program against it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kolvar::app {

// S, Z, T and U get a status line, W and M a weight; anything else, H among
// them, "?"; replies given by command replace these. A silent one reads and
// never answers.
class ScriptedScale {
 public:
  explicit ScriptedScale(bool answers,
                         std::map<std::string, std::string> replies = {});
  ~ScriptedScale();
  ScriptedScale(const ScriptedScale&) = delete;
  ScriptedScale& operator=(const ScriptedScale&) = delete;

  int port() const { return port_; }
  // The command letters heard so far, in order.
  std::string heard() const;

 private:
  void Serve();
  std::string Reply(const std::string& command) const;

  bool answers_;
  const std::map<std::string, std::string> replies_;
  mutable std::mutex mutex_;
  std::string heard_;
  int listen_fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace kolvar::app
