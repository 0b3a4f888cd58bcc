// The kolvar program as a child process with its standard streams on pipes.
// Every read has a deadline, so a program that hangs fails the test instead
// of hanging it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kolvar::app {

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when a signal ended it
  std::string out;
  std::string err;
};

// The program under test: this build's kolvar, unless KOLVAR_TEST_PROGRAM
// in the environment names another form of it (the Windows build's runs
// these tests under Wine that way).
std::string ProgramUnderTest();

// The name under which the program opens a serial device: the device's path,
// or under Wine (KOLVAR_TEST_WINEPREFIX set) a COM port that a dosdevices
// link presents it as.
std::string SerialDeviceName(const std::string& path);

class ChildProgram {
 public:
  // args follow the program's name. With interactive, standard input is a
  // pipe that Send writes; else it reads /dev/null.
  ChildProgram(std::vector<std::string> args, bool interactive);
  // Another program than kolvar, found on PATH unless the name holds a '/'.
  ChildProgram(const std::string& program, std::vector<std::string> args,
               bool interactive);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }
  void Send(const std::string& line);
  void CloseInput();
  // Closes the reading end of its standard output: the reader went away.
  void CloseOutput();
  // The next line of standard output, "<timeout>" or "<end>".
  std::string ReadLine(double seconds = 10);
  // Both outputs to their end (killing the program at the deadline), then
  // its exit status. on_output sees the standard output so far whenever
  // more of it arrives.
  ProgramRun Finish(
      double seconds = 30,
      const std::function<void(pid_t, const std::string&)>& on_output = {});

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1, errors_ = -1;
  bool waited_ = false;
  std::string out_;
};

}  // namespace kolvar::app
