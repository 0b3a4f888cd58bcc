// kolvar console: one control on the POSIX host, driven by lines of text on
// standard input, answered by one JSON object a line on standard output.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "console_words.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "line_reader.h"

namespace kolvar::app {

class Console {
 public:
  Console(PosixHost& host, std::FILE* out);
  ~Console();

  // Replaces the control by one loaded from a property file; throws
  // kolvar::Error when the file cannot be loaded (the control stays as it
  // was).
  void Load(const std::string& path);
  // Runs one command line; returns its reply line, or nothing for quit.
  std::optional<std::string> Execute(const std::string& line);
  // Reads commands from the descriptor until quit, end of input, or a
  // signal on the signalfd (-1: none).
  void Serve(int input_fd, int signals);

 private:
  std::string Get(const std::vector<Word>& words);
  std::string Set(const std::vector<Word>& words);
  std::string Call(const std::vector<Word>& words);
  std::string Pump(const std::vector<Word>& words);
  void WriteLine(const std::string& line);
  void NewControl();

  PosixHost& host_;
  std::FILE* out_;
  std::unique_ptr<Kolvar> control_;
  LineReader input_;
  bool quit_ = false;
};

// The console command: `kolvar console [--store FILE]`.
int RunConsole(const std::optional<std::string>& store_path);

}  // namespace kolvar::app
