// kolvar console: one control on the platform's host, driven by lines of
// text on standard input, answered by one JSON object a line on standard
// output.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app_host.h"
#include "console_words.h"
#include "interrupts.h"
#include "kolvar/kolvar.h"
#include "line_reader.h"

namespace kolvar::app {

class Console {
 public:
  Console(AppHost& host, std::FILE* out);
  ~Console();

  // Replaces the control by one loaded from a property file; throws
  // kolvar::Error when the file cannot be loaded (the control stays as it
  // was).
  void Load(const std::string& path);
  // Runs one command line; returns its reply line, or nothing for quit.
  std::optional<std::string> Execute(const std::string& line);
  // Reads commands from standard input until quit, end of input, or an
  // interrupt.
  void Serve(Interrupts& interrupts);
  // Whether an interrupt (Ctrl-C, SIGTERM) ended Serve.
  bool interrupted() const { return interrupted_; }

 private:
  std::string Get(const std::vector<Word>& words);
  std::string Set(const std::vector<Word>& words);
  std::string Call(const std::vector<Word>& words);
  std::string Pump(const std::vector<Word>& words);
  void WriteLine(const std::string& line);
  void NewControl();

  AppHost& host_;
  std::FILE* out_;
  std::unique_ptr<Kolvar> control_;
  LineReader input_;
  bool quit_ = false;
  bool interrupted_ = false;
};

// The console command: `kolvar console [--store FILE]`.
int RunConsole(const std::optional<std::string>& store_path);

}  // namespace kolvar::app
