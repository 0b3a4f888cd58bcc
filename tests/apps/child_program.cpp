/*
 * Runs a program through posix_spawnp with its standard streams on pipes and reaps it afterwards.
 * ReadLine serves a dialogue line by line and keeps what it has read too far in out_; Finish takes
 * over that rest, drains both outputs together and collects the exit status. An interactive
 * program that runs until its input ends needs CloseInput before Finish, which leaves the input
 * pipe open. The destructor kills and reaps a child that Finish has not waited for.
 */
#include "child_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

extern char** environ;

namespace kolvar::app {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative time as no limit. Less than a whole millisecond
// counts as 0.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string ProgramUnderTest() {
  const char* other = std::getenv("KOLVAR_TEST_PROGRAM");
  return other != nullptr && *other != '\0' ? other : KOLVAR_PROGRAM;
}

// Under Wine the first call gives COM40, the second COM41, each a new link even for the same path.
std::string SerialDeviceName(const std::string& path) {
  const char* prefix = std::getenv("KOLVAR_TEST_WINEPREFIX");
  if (prefix == nullptr || *prefix == '\0') return path;
  // COM ports above those a machine has, one for each device asked for;
  // the links go with the test program.
  struct Links {
    std::vector<std::filesystem::path> made;
    ~Links() {
      std::error_code ignored;
      for (const auto& link : made) std::filesystem::remove(link, ignored);
    }
  };
  // Static, so the numbers run on across calls and the links last until the test program exits.
  static Links links;
  const int number = 40 + static_cast<int>(links.made.size());
  const std::filesystem::path link = std::filesystem::path(prefix) /
                                     "dosdevices" /
                                     ("com" + std::to_string(number));
  std::error_code ignored;
  // A link left behind under this name would make create_symlink throw.
  std::filesystem::remove(link, ignored);
  std::filesystem::create_symlink(path, link);
  links.made.push_back(link);
  return "COM" + std::to_string(number);
}

ChildProgram::ChildProgram(std::vector<std::string> args, bool interactive)
    : ChildProgram(ProgramUnderTest(), std::move(args), interactive) {}

ChildProgram::ChildProgram(const std::string& program,
                           std::vector<std::string> args, bool interactive) {
  // Without interactive the input pair stays -1, so to_ does too and the destructor has nothing to
  // close.
  int in[2] = {-1, -1}, out[2], err[2];
  if (interactive) {
    // Close-on-exec keeps the pipe ends themselves out of the child; only the copies made by dup2
    // survive. A child holding the writing end of its own input would never see that input end.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  }
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (interactive) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // The pointers are taken only after the insert above, which may move the strings.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  EXPECT_EQ(posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(),
                         environ),
            0)
      << program;
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here: while this process held out[1] or err[1], reading the other
  // end would never reach its end.
  if (interactive) close(in[0]);
  close(out[1]);
  close(err[1]);
  to_ = in[1];
  from_ = out[0];
  errors_ = err[0];
}

ChildProgram::~ChildProgram() {
  if (to_ >= 0) close(to_);
  // Once waited for, the pid may belong to another process and must not be signalled.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (from_ >= 0) close(from_);
  if (errors_ >= 0) close(errors_);
}

void ChildProgram::Send(const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(write(to_, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
}

void ChildProgram::CloseInput() {
  close(to_);
  to_ = -1;
}

void ChildProgram::CloseOutput() {
  close(from_);
  from_ = -1;
}

// The deadline covers the whole line, not each read. From a chunk "a\nb\nc" this returns "a" and
// keeps "b\nc" for the next call; an unfinished line stays in out_ at a time-out or at the end.
std::string ChildProgram::ReadLine(double seconds) {
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(seconds));
  for (;;) {
    const std::size_t newline = out_.find('\n');
    if (newline != std::string::npos) {
      std::string line = out_.substr(0, newline);
      out_.erase(0, newline + 1);
      return line;
    }
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, MillisecondsUntil(deadline)) <= 0) return "<timeout>";
    char chunk[4096];
    const ssize_t n = read(from_, chunk, sizeof chunk);
    if (n <= 0) return "<end>";
    out_.append(chunk, static_cast<std::size_t>(n));
  }
}

ProgramRun ChildProgram::Finish(
    double seconds,
    const std::function<void(pid_t, const std::string&)>& on_output) {
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(seconds));
  ProgramRun run;
  run.out = std::move(out_);
  out_.clear();
  pollfd fds[] = {{from_, POLLIN, 0}, {errors_, POLLIN, 0}};
  std::string* texts[] = {&run.out, &run.err};
  // A stream already closed is -1: it is not counted here, and poll skips it.
  int open_pipes = (from_ >= 0) + (errors_ >= 0);
  // Both pipes are drained in one loop, as a child blocked on a full error pipe would never finish
  // its standard output.
  while (open_pipes > 0) {
    if (MillisecondsUntil(deadline) == 0) {
      ADD_FAILURE() << "the program did not end in " << seconds << " s";
      kill(pid_, SIGKILL);
      break;
    }
    // A time-out or an interrupted poll goes back to the deadline check above.
    if (poll(fds, 2, MillisecondsUntil(deadline)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Reading a pipe that poll did not report could block past the deadline.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char bytes[4096];
      const ssize_t n = read(fds[i].fd, bytes, sizeof bytes);
      if (n > 0) {
        texts[i]->append(bytes, static_cast<std::size_t>(n));
        if (i == 0 && on_output) on_output(pid_, run.out);
      } else {
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int wait_status = 0;
  waitpid(pid_, &wait_status, 0);
  waited_ = true;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

}  // namespace kolvar::app
