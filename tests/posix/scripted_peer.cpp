/*
 * Plays the scale's end of a link on the same loop as the control under test. Incoming bytes are
 * cut into commands at carriage returns, and Respond chooses a scripted answer, a staged close or
 * a standard reply, which leaves through Write and Pump. Because both ends share one thread,
 * output the descriptor refuses is retried from a timer instead of being waited for. Timer
 * callbacks hold a weak pointer to alive_ and do nothing once the peer is gone. The remaining
 * functions make terminals, listeners and connections for a peer to own, and RunUntil turns the
 * loop until a condition holds.
 */
#include "posix/scripted_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>

namespace kolvar::testing {

ScriptedPeer::ScriptedPeer(PosixHost& host, int fd) : host_(host), fd_(fd) {
  // Accepted and connected sockets arrive in blocking mode; a full one would stop the loop that
  // also has to read it.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  replies = StandardReplies();
  watch_ = host_.AddWatch(fd_, POLLIN, [this](short r) { OnReadable(r); });
}

ScriptedPeer::~ScriptedPeer() { CloseNow(); }

// Can be called repeatedly, since fd_ is -1 after the first time. The watch goes before the
// descriptor, so the loop does not poll a number the system may already have given to something
// else.
void ScriptedPeer::CloseNow() {
  if (fd_ < 0) return;
  host_.RemoveWatch(watch_);
  close(fd_);
  fd_ = -1;
}

void ScriptedPeer::ResetNow() {
  if (fd_ < 0) return;
  // Lingering switched on with zero seconds makes close send a reset and drop unsent data. On a
  // pseudo-terminal the option fails and a plain close follows.
  const linger hard{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  CloseNow();
}

void ScriptedPeer::Write(const std::string& bytes) {
  unsent_ += bytes;
  Pump();
}

// Never blocks: the reader is on the same loop, so what the descriptor does
// not take now goes on a timer tick later.
void ScriptedPeer::Pump() {
  while (fd_ >= 0 && !unsent_.empty()) {
    const ssize_t n = write(fd_, unsent_.data(), unsent_.size());
    if (n <= 0) break;
    unsent_.erase(0, static_cast<std::size_t>(n));
  }
  // One retry timer at a time is enough, because it sends from the shared queue. The flag is
  // cleared before Pump runs again, so that Pump can schedule the next one.
  if (fd_ < 0 || unsent_.empty() || pump_scheduled_) return;
  pump_scheduled_ = true;
  host_.StartTimer(0.001, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    pump_scheduled_ = false;
    Pump();
  });
}

void ScriptedPeer::OnReadable(short revents) {
  std::array<char, 4096> chunk{};
  const ssize_t n = read(fd_, chunk.data(), chunk.size());
  if (n <= 0) {
    // A hang-up stays set on the descriptor, so keeping the watch would wake the loop over and
    // over.
    if ((revents & (POLLHUP | POLLERR)) != 0) host_.RemoveWatch(watch_);
    return;
  }
  pending_.append(chunk.data(), static_cast<std::size_t>(n));
  // An unfinished command stays in pending_ for the next read: from "S\rW" the S is answered and W
  // waits for its carriage return. Two returns in a row give an empty command, which is skipped.
  for (std::size_t cr; (cr = pending_.find('\r')) != std::string::npos;) {
    const std::string command = pending_.substr(0, cr);
    pending_.erase(0, cr + 1);
    if (!command.empty()) Respond(command.back());
  }
}

// The letter is logged even when no reply follows. Silence comes before scripted answers, and
// those before the reply table; an answer taken from the queue also bypasses close_on and
// piece_size.
void ScriptedPeer::Respond(char letter) {
  commands += letter;
  if (silent) return;
  if (!answers.empty()) {
    // Copied because pop_front destroys the element, and a delayed answer must outlive this call.
    const Answer answer = answers.front();
    answers.pop_front();
    if (answer.delay <= 0) {
      Give(answer);
      return;
    }
    host_.StartTimer(answer.delay,
                     [this, alive = std::weak_ptr<bool>(alive_), answer] {
                       if (!alive.expired()) Give(answer);
                     });
    return;
  }
  const auto it = replies.find(letter);
  if (it == replies.end()) return;
  if (letter == close_on) {
    // With close_after at 5, the W reply stops after "\n  12", in the middle of the number.
    // Whatever the descriptor did not take is then dropped.
    Write(it->second.substr(0, close_after));
    unsent_.clear();
    if (reset_on_close) {
      ResetNow();
    } else {
      CloseNow();
    }
    return;
  }
  if (piece_size == 0) {
    Write(it->second);
  } else {
    WritePieces(it->second);
  }
}

void ScriptedPeer::Give(const Answer& answer) {
  Write(answer.bytes);
  if (answer.end == Answer::End::kStay) return;
  unsent_.clear();  // what the descriptor has not taken goes with it
  if (answer.end == Answer::End::kReset) {
    ResetNow();
  } else {
    CloseNow();
  }
}

// With a piece size of 3, the five-byte reply "\n00\r\x03" goes out as "\n00" and, 2 ms later,
// "\r\x03".
void ScriptedPeer::WritePieces(std::string rest) {
  Write(rest.substr(0, piece_size));
  if (rest.size() <= piece_size) return;
  host_.StartTimer(0.002, [this, alive = std::weak_ptr<bool>(alive_),
                           rest = rest.substr(piece_size)] {
    if (!alive.expired()) WritePieces(rest);
  });
}

std::map<char, std::string> StandardReplies() {
  return {{'S', "\n00\r\x03"},
          {'Z', "\n00\r\x03"},
          {'T', "\n00\r\x03"},
          {'U', "\n00\r\x03"},
          {'W', "\n  12.34 lb\r\n00\r\x03"},
          {'H', "\n 12.345 lb\r\n00\r\x03"},
          {'M', "\n 1234.5 MM\r\n00\r\x03"}};
}

PtyPair::~PtyPair() {
  if (master >= 0) close(master);
  if (slave_keeper >= 0) close(slave_keeper);
}

std::unique_ptr<PtyPair> OpenPty() {
  // The pair owns the master from the start, so the exceptions below close it on the way out.
  auto pty = std::make_unique<PtyPair>();
  pty->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty->master < 0 || grantpt(pty->master) != 0 ||
      unlockpt(pty->master) != 0) {
    throw std::runtime_error("cannot make a pseudo-terminal");
  }
  std::array<char, 128> name{};
  if (ptsname_r(pty->master, name.data(), name.size()) != 0) {
    throw std::runtime_error("cannot name the pseudo-terminal");
  }
  pty->slave_path = name.data();
  pty->slave_keeper = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return pty;
}

PeerListener::PeerListener(PosixHost& host, const char* address, int port)
    : host_(host) {
  const bool v6 = std::string(address).find(':') != std::string::npos;
  fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets a restarted listener bind its old port while ended connections still linger on it in the
  // system.
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage s{};
  socklen_t length = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address, &a->sin6_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a->sin_addr);
    length = sizeof *a;
  }
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&s), length) != 0 ||
      listen(fd_, 4) != 0) {
    throw std::runtime_error(std::string("cannot listen on ") + address);
  }
  length = sizeof s;
  // Reads the port back, since with port 0 the system has chosen it during bind.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &length);
  port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port)
             : ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  watch_ = host_.AddWatch(fd_, POLLIN, [this](short) {
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    ++accepted;
    // A new connection replaces the previous peer, whose destructor closes the older one. The
    // reply table is copied now, so later changes to the listener's table do not reach this peer.
    peer_ = std::make_unique<ScriptedPeer>(host_, client);
    peer_->replies = replies;
  });
}

PeerListener::~PeerListener() {
  peer_.reset();
  host_.RemoveWatch(watch_);
  if (fd_ >= 0) close(fd_);
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the handshake from the listen backlog, so this returns even though the
  // listener on the same thread has not accepted yet.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding without a port number makes the system pick a free one; it is read back and the socket
  // closed, leaving nobody listening there.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

// The condition is tested before each 5 ms turn and once more at the end, so something that came
// true in the last turn still counts.
bool RunUntil(PosixHost& host, const std::function<bool()>& done,
              double seconds) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < end) host.RunFor(0.005);
  return done();
}

}  // namespace kolvar::testing
