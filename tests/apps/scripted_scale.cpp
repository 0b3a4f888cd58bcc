/*
 * Plays a scale for client programs: one thread accepts loopback connections, cuts what it reads
 * into commands at each carriage return, notes them and, unless told to be silent, writes back a
 * fixed reply. The constructor opens the listener and a wake pipe before starting that thread, and
 * the destructor writes to the pipe to stop it. The text of commands heard is shared with the
 * test's thread, so a mutex guards it; the connections belong to the serving thread alone.
 */
#include "scripted_scale.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace kolvar::app {

ScriptedScale::ScriptedScale(bool answers,
                             std::map<std::string, std::string> replies)
    : answers_(answers), replies_(std::move(replies)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, so the system picks a free one at bind; getsockname then
  // reads it back for port().
  socklen_t length = sizeof a;
  EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), length), 0);
  EXPECT_EQ(listen(listen_fd_, 4), 0);
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
  EXPECT_EQ(pipe2(wake_, O_CLOEXEC), 0);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedScale::~ScriptedScale() {
  // The byte wakes the poll, which has no timeout. The join comes before the closes, so the thread
  // is not left polling closed descriptors.
  [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);
  thread_.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string ScriptedScale::heard() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heard_;
}

void ScriptedScale::Serve() {
  std::map<int, std::string> clients;
  for (;;) {
    // The list is rebuilt each round: entry 0 is the wake pipe, 1 the listener, clients start at
    // 2. A client accepted now is read from the next round on.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, text] : clients) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients[fd];
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      char bytes[256];
      const ssize_t n = read(fd, bytes, sizeof bytes);
      if (n <= 0) {
        close(fd);
        clients.erase(fd);
        continue;
      }
      std::string& text = clients[fd];
      text.append(bytes, static_cast<std::size_t>(n));
      // A read may hold part of a command or several. From "S\rW" the S is handled, and the W
      // waits in the buffer for its carriage return.
      for (std::size_t cr; (cr = text.find('\r')) != std::string::npos;) {
        const std::string command = text.substr(0, cr);
        text.erase(0, cr + 1);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          heard_ += command;
        }
        if (!answers_) continue;
        const std::string reply = Reply(command);
        [[maybe_unused]] ssize_t w = write(fd, reply.data(), reply.size());
      }
    }
  }
  for (const auto& [fd, text] : clients) close(fd);
}

std::string ScriptedScale::Reply(const std::string& command) const {
  // Given replies come first, so a test can replace even the built-in ones.
  if (const auto given = replies_.find(command); given != replies_.end())
    return given->second;
  if (command == "S" || command == "Z" || command == "T" || command == "U")
    return "\n00\r\x03";
  if (command == "W") return "\n   12.34 lb\r\n00\r\x03";
  if (command == "M") return "\n  5597.4 MM\r\n00\r\x03";
  return "\n?\r\x03";
}

}  // namespace kolvar::app
