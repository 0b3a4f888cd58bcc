// A child program driven by lines on its standard input and answering lines
// on its standard output, such as `kolvar console` or the Python poller.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kolvar::bench {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with pipes on its standard input and output;
  // its standard error is this process's. Throws std::runtime_error.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void WriteLine(const std::string& line);
  // The next line, without its newline; throws when the child's output ends.
  std::string ReadLine();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string name_;
  std::string pending_;
};

}  // namespace kolvar::bench
