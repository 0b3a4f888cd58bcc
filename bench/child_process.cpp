/*
 * Starts a program with a pipe on each of its standard streams for input and output, and exchanges
 * whole lines with it. WriteLine and ReadLine block, so the caller must keep to the order in which
 * the child reads and answers.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kolvar::bench {

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
    : name_(argv.at(0)) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2 stay
  // open. A child holding the write end of its own input would never see it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr,
                             args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While this copy stayed open, ReadLine would never see the end of the child's output.
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  // posix_spawn returns its error code instead of setting errno.
  if (rc != 0) {
    close(to_child_);
    close(from_child_);
    throw std::runtime_error("cannot start " + name_ + ": " +
                             std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  close(to_child_);  // end of input ends the child
  // Waits about two seconds, 200 times 10 ms, before killing the child.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      close(from_child_);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  close(from_child_);
}

void ChildProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t at = 0;
  // A pipe may take only part of the text, so the rest is sent from at.
  while (at < text.size()) {
    const ssize_t n = write(to_child_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw std::runtime_error("cannot write to " + name_ + ": " +
                               std::strerror(errno));
    }
    at += static_cast<std::size_t>(n);
  }
}

std::string ChildProcess::ReadLine() {
  for (;;) {
    // One read may bring several lines or part of one: from "ab\ncd" this returns "ab" and keeps
    // "cd" for the next call.
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    char buffer[65536];
    const ssize_t n = read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(name_ + " ended its output");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace kolvar::bench
