// A scale at the far end of a pseudo-terminal or a loopback connection,
// answering on the host's own loop, and the plumbing to set one up.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "kolvar/posix_host.h"

namespace kolvar::testing {

class ScriptedPeer {
 public:
  // Takes fd over; answers each command letter with its reply.
  ScriptedPeer(PosixHost& host, int fd);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::map<char, std::string> replies;
  // 0: a reply in one write; else pieces of this size, one per timer tick.
  std::size_t piece_size = 0;
  // For this letter: write the first close_after bytes of the reply, then
  // close the descriptor (a device unplugged, a peer gone mid-reply).
  char close_on = 0;
  std::size_t close_after = 0;
  // That close is a reset (RST), as a peer that drops its connection hard.
  bool reset_on_close = false;
  bool silent = false;
  std::string commands;  // every command letter received

  // One answer of a misbehaving scale: these bytes, written after a delay,
  // and then the connection kept, closed or reset.
  struct Answer {
    enum class End { kStay, kClose, kReset };
    std::string bytes;
    double delay = 0;
    End end = End::kStay;
  };
  // The answers to the next commands, one each, in place of their replies;
  // the replies answer again when none is left.
  std::deque<Answer> answers;

  // Queued; written as fast as the descriptor takes it.
  void Write(const std::string& bytes);
  void CloseNow();
  // Closes with a reset: the other end sees ECONNRESET, not an end of file.
  void ResetNow();
  bool Closed() const { return fd_ < 0; }

 private:
  void OnReadable(short revents);
  void Respond(char letter);
  void Give(const Answer& answer);
  void WritePieces(std::string rest);
  void Pump();

  PosixHost& host_;
  int fd_;
  PosixHost::WatchId watch_ = 0;
  std::string pending_;
  std::string unsent_;
  bool pump_scheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The replies of a healthy scale: status "00", 12.34 lb.
std::map<char, std::string> StandardReplies();

struct PtyPair {
  int master = -1;
  // Held open by the test so the master never sees a hang-up while the port
  // is closed and opened again.
  int slave_keeper = -1;
  std::string slave_path;
  ~PtyPair();
};
std::unique_ptr<PtyPair> OpenPty();

// A listening loopback socket that hands every accepted connection to a
// new ScriptedPeer.
class PeerListener {
 public:
  // Port 0 picks a free one; a given port is taken again at once, as a
  // restarted scale takes its port.
  explicit PeerListener(PosixHost& host, const char* address = "127.0.0.1",
                        int port = 0);
  ~PeerListener();
  int Port() const { return port_; }
  ScriptedPeer* Peer() const { return peer_.get(); }
  std::map<char, std::string> replies = StandardReplies();
  int accepted = 0;

 private:
  PosixHost& host_;
  int fd_ = -1;
  int port_ = 0;
  PosixHost::WatchId watch_ = 0;
  std::unique_ptr<ScriptedPeer> peer_;
};

// A blocking loopback connect; the descriptor, or -1.
int ConnectLoopback(int port);
// A loopback port that nothing listens on.
int UnusedPort();
// Runs the host until done() holds or seconds have passed; done() then.
bool RunUntil(PosixHost& host, const std::function<bool()>& done,
              double seconds = 5.0);

}  // namespace kolvar::testing
