/*
 * Runs text commands against one control and prints every outcome as a JSON line. Input bytes pass
 * through the line reader to Execute, which splits a line into words, picks a handler by the first
 * word and turns exceptions into error replies, so a bad command does not end the session. Events
 * come from a handler that the constructor puts on the host, so one raised while a command runs is
 * printed ahead of that command's reply. The flag quit_ is shared by Execute, Pump and Serve: it
 * ends the line loop and cuts a running pump short.
 */
#include "console.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>

#include "base/byte_quoting.h"
#include "exit_status.h"
#include "json_text.h"
#include "kolvar/automation.h"
#include "kolvar/error.h"
#include "kolvar/property_file.h"
#include "standard_input.h"
#include "standard_output.h"

namespace kolvar::app {
namespace {

// Shown in the replies to an empty line and to an unknown command. The list is kept by hand, so a
// new command needs an entry here, one in kHelp and a branch in Execute.
constexpr const char* kCommands =
    "get, set, call, pump, port, save, load, new, mode, quit, help, names";

// What help lists, one command a line.
constexpr const char* kHelp[] = {
    "get NAME: reads a property",
    "set NAME VALUE: writes a writable property",
    "call NAME [ARG]: calls a method; ARG is the in-value of its by-reference "
    "argument (ScaleOpen -1 opens, 0 closes)",
    "pump SECONDS: runs the message loop for that long",
    "port N PATH: maps serial port N to the device PATH",
    "save FILE: writes the control's properties into a property file",
    "load FILE: replaces the control by one loaded from a property file",
    "new: replaces the control by a new instance",
    "mode run|design: sets the host's UserMode",
    "quit: ends the console",
    "help: lists the commands",
    "names: lists every member with its kind and type",
    "Words may be JSON strings (\"a b\", \"\"); replies are one JSON object "
    "a line, events {\"event\": \"OnScaleComm\", ...} as they happen",
};

std::string HelpReply() {
  std::string list = "[";
  for (const char* line : kHelp) {
    // The list starts as "[", so a size above 1 means an entry is already there and needs a comma
    // after it.
    if (list.size() > 1) list += ", ";
    list += JsonString(line);
  }
  return JsonObject().Raw("help", list + "]").str();
}

std::string NamesReply() {
  std::string list = "[";
  for (const MemberInfo& m : Members()) {
    if (list.size() > 1) list += ", ";
    JsonObject entry;
    entry.Text("name", m.name)
        .Text("kind", m.kind == MemberKind::kMethod ? "method" : "property")
        .Text("type", m.type_name);
    // Said only where it differs, so every other entry keeps its shape.
    if (!m.browsable) entry.Add("browsable", false);
    list += entry.str();
  }
  return JsonObject().Raw("names", list + "]").str();
}
// Names the bound but never echoes the line: that could be any size.
constexpr const char* kLineTooLong =
    "the line is longer than 1 MiB (1048576 bytes), the most a command "
    "line may hold; it was not run";
// Ties the size written out in the message to the reader's real limit: a change of the limit stops
// the build until the text is changed too.
static_assert(LineReader::kMaxLineBytes == 1048576);

// Ends the current command. Execute catches the exception and replies with its text alone, without
// an error number.
[[noreturn]] void Usage(const std::string& text) {
  throw std::invalid_argument(text);
}

// The bounds count the command word itself, so "get NAME" is 2 and 2. Once this returns, the
// caller may index words up to min - 1; anything beyond needs its own size check, as in Call.
void Expect(const std::vector<Word>& words, std::size_t min, std::size_t max,
            const char* form) {
  if (words.size() < min || words.size() > max) {
    Usage(std::string("usage: ") + form);
  }
}

// A word as the value of a member of the given type.
Value ToValue(const Word& word, ValueType type, std::string_view name) {
  if (type == ValueType::kString) return word.text;
  // Bare or quoted alike: "true" is no number, and no other reading.
  if (type == ValueType::kBoolean) {
    // Other text falls through to the number parse, so a bare 1 or -1 is accepted for a Boolean
    // while "yes" ends as a type mismatch.
    if (word.text == "true" || word.text == "True") return true;
    if (word.text == "false" || word.text == "False") return false;
  }
  double number = 0;
  const char* first = word.text.data();
  const char* last = first + word.text.size();
  const auto [end, ec] = std::from_chars(first, last, number);
  // from_chars stops at the first character it cannot use, so "12kg" parses as 12 and is refused
  // only because end is not last. It also reads "inf" and "nan", which the isfinite test turns
  // away. A quoted number is refused as well.
  if (word.quoted || word.text.empty() || ec != std::errc() || end != last ||
      !std::isfinite(number)) {
    throw Error(error_number::kTypeMismatch,
                "Type mismatch: " + std::string(name) +
                    (type == ValueType::kBoolean ? " takes true or false"
                                                 : " takes a number") +
                    ", not " + QuoteBytes(word.text));
  }
  // The number goes on as a double whatever numeric type the member has; it is not narrowed or
  // checked against that type here.
  return number;
}

std::string ErrorLine(const std::string& text, std::optional<int32_t> number) {
  JsonObject reply;
  reply.Text("error", text);
  if (number) reply.Add("number", *number);
  return reply.str();
}

std::string Ok() { return JsonObject().Add("ok", true).str(); }

}  // namespace

// The mode and both handlers are set before NewControl, so the first control already finds them on
// the host.
Console::Console(AppHost& host, std::FILE* out) : host_(host), out_(out) {
  host_.SetUserMode(true);
  host_.SetOnScaleComm([this](Kolvar& k) {
    WriteLine(JsonObject()
                  .Text("event", "OnScaleComm")
                  .Add("ScaleCommEvent", k.ScaleCommEvent())
                  .str());
  });
  // Goes to standard error, so that standard output carries nothing but JSON lines.
  host_.SetOnHandlerError([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::cerr << "kolvar console: an event handler failed: " << e.what()
                << "\n";
    }
  });
  NewControl();
}

// The event handler holds this console's address, and the host outlives the console. It is taken
// out here, before control_ and the other members are destroyed.
Console::~Console() { host_.SetOnScaleComm(nullptr); }

// Flushes after each line, so a program reading through a pipe gets a reply at once and not when a
// buffer fills.
void Console::WriteLine(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  // Its reason is kept while errno still holds it.
  if (std::fflush(out_) != 0 && out_ == stdout) StandardOutputFailed();
}

// Destroys the old control before it builds the next, so the two do not exist side by side. Load
// works the other way round.
void Console::NewControl() {
  control_.reset();
  control_ = std::make_unique<Kolvar>(host_);
  control_->InitProperties();
}

// Everything that can fail runs on a separate object, and control_ is replaced only at the end.
// Until then the old and the new control share the host.
void Console::Load(const std::string& path) {
  PropertyFile file = PropertyFile::Load(path);
  auto loaded = std::make_unique<Kolvar>(host_);
  loaded->ReadProperties(file);
  control_ = std::move(loaded);
}

std::string Console::Get(const std::vector<Word>& words) {
  Expect(words, 2, 2, "get NAME");
  return JsonObject().Add("value", GetProperty(*control_, words[1].text)).str();
}

std::string Console::Set(const std::vector<Word>& words) {
  Expect(words, 3, 3, "set NAME VALUE");
  const MemberInfo* member = FindMember(words[1].text);
  // An unknown name is treated as a string, which ToValue passes unchanged, so it is SetProperty
  // that gets to judge the name.
  const ValueType type = member ? member->type : ValueType::kString;
  SetProperty(*control_, words[1].text, ToValue(words[2], type, words[1].text));
  return Ok();
}

std::string Console::Call(const std::vector<Word>& words) {
  Expect(words, 2, 3, "call NAME [ARG]");
  const MemberInfo& member = RequireMember(words[1].text, MemberKind::kMethod);
  Value argument;
  if (words.size() == 3) {
    if (member.argument_type == ValueType::kNone) {
      Usage(QuoteBytes(words[1].text) + " takes no argument");
    }
    argument = ToValue(words[2], member.argument_type, member.argument_name);
  }
  const CallResult r = CallMethod(*control_, words[1].text, argument);
  JsonObject reply;
  reply.Add("result", r.result);
  // The argument is by reference, so its value after the call is reported under its own name, also
  // when the command gave no ARG.
  if (!member.argument_name.empty())
    reply.Add(member.argument_name, r.argument);
  return reply.str();
}

std::string Console::Pump(const std::vector<Word>& words) {
  Expect(words, 2, 2, "pump SECONDS");
  double seconds = 0;
  const std::string& text = words[1].text;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Written as !(seconds >= 0) so that NaN is refused along with negative numbers. Text left over,
  // as in "1.5s", is refused too.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !(seconds >= 0) || !std::isfinite(seconds)) {
    Usage("pump takes a number of seconds, not " + QuoteBytes(words[1].text));
  }
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  // Sleeps between events; pumps at least once, also for 0 seconds. A
  // signal, seen by the watch that Serve keeps, ends the wait early.
  do {
    // The time left is worked out anew on each pass, because a wait may return early for an event.
    // For "pump 0" it is already zero or below on the first pass.
    host_.WaitForEvents(
        std::chrono::duration<double>(until - Clock::now()).count());
  } while (!quit_ && Clock::now() < until);
  return Ok();
}

std::optional<std::string> Console::Execute(const std::string& line) {
  try {
    const std::vector<Word> words = SplitWords(line);
    if (words.empty())
      return ErrorLine("empty command; commands: " + std::string(kCommands),
                       {});
    const std::string& command = words[0].text;
    if (command == "quit") {
      quit_ = true;
      return std::nullopt;
    }
    if (command == "help" || command == "names") {
      Expect(words, 1, 1, command == "help" ? "help" : "names");
      return command == "help" ? HelpReply() : NamesReply();
    }
    if (command == "get") return Get(words);
    if (command == "set") return Set(words);
    if (command == "call") return Call(words);
    if (command == "pump") return Pump(words);
    if (command == "port") {
      Expect(words, 3, 3, "port N PATH");
      const std::string& text = words[1].text;
      int port = 0;
      const auto [end, ec] =
          std::from_chars(text.data(), text.data() + text.size(), port);
      // The upper bound is the largest int16_t, so the cast below loses nothing. 40000 parses as
      // an int and fails the bound; a number too large for an int fails through ec.
      if (ec != std::errc() || end != text.data() + text.size() || port < 1 ||
          port > 32767) {
        Usage("port takes a port number from 1 to 32767, not " +
              QuoteBytes(words[1].text));
      }
      if (words[2].text.empty()) Usage("port takes the path of a device");
      host_.MapSerialPort(static_cast<int16_t>(port), words[2].text);
      return Ok();
    }
    if (command == "save") {
      Expect(words, 2, 2, "save FILE");
      PropertyFile file;
      control_->WriteProperties(file);
      file.Save(words[1].text);
      return Ok();
    }
    if (command == "load") {
      Expect(words, 2, 2, "load FILE");
      Load(words[1].text);
      return Ok();
    }
    if (command == "new") {
      Expect(words, 1, 1, "new");
      NewControl();
      return Ok();
    }
    if (command == "mode") {
      Expect(words, 2, 2, "mode run|design");
      if (words[1].text != "run" && words[1].text != "design") {
        Usage("mode is run or design, not " + QuoteBytes(words[1].text));
      }
      host_.SetUserMode(words[1].text == "run");
      return Ok();
    }
    return ErrorLine(
        "unknown command " + QuoteBytes(command) + "; commands: " + kCommands,
        {});
  } catch (const Error& e) {
    // Only Error has a number to put in the reply, so it has its own handler ahead of the general
    // one.
    return ErrorLine(e.what(), e.number());
  } catch (const std::exception& e) {
    return ErrorLine(e.what(), {});
  }
}

void Console::Serve(Interrupts& interrupts) {
  // Ctrl-C or SIGTERM ends the console, also from inside a wait that no
  // command line can reach, such as a listen for a scale that never comes.
  const Interrupts::Delivery delivery = interrupts.Deliver(host_, [this] {
    // A signal that comes after quit does not count as an interrupt, so the exit status stays that
    // of a normal end. Once set, the flag stays set.
    interrupted_ = interrupted_ || !quit_;
    quit_ = true;
    control_->AbortListen();
    host_.Stop();
  });
  bool input_ended = false;
  auto take_lines = [&] {
    if (input_ended) input_.Finish();
    // Takes every complete line the last bytes brought. Lines that follow quit in the same input
    // are left unread, and an overlong line costs one error reply but not the session.
    while (!quit_) {
      const std::optional<InputLine> line = input_.Next();
      if (!line) break;
      if (line->too_long) {
        WriteLine(ErrorLine(kLineTooLong, {}));
      } else if (auto reply = Execute(line->text)) {
        WriteLine(*reply);
      }
    }
    if (quit_ || input_ended) host_.Stop();
  };
  // Declared after input_ended and take_lines, which its callbacks use by reference, so it is
  // destroyed before them.
  StandardInput input(
      host_,
      [&](std::string_view bytes) {
        input_.Feed(bytes);
        take_lines();
      },
      [&] {
        input_ended = true;
        take_lines();
      });
  host_.Run();
}

int RunConsole(const std::optional<std::string>& store_path) {
  // The order of these three matters: they are destroyed in reverse, and the console's destructor
  // still calls the host.
  Interrupts interrupts;
  AppHost host;
  Console console(host, stdout);
  if (store_path) {
    try {
      console.Load(*store_path);
    } catch (const std::exception& e) {
      // A failed load ends the program before any command is read, and the message goes to
      // standard error because no command asked for a reply.
      std::cerr << "kolvar console: cannot load \"" << *store_path
                << "\": " << e.what() << "\n";
      return kExitUsage;
    }
  }
  console.Serve(interrupts);
  return console.interrupted() ? kExitInterrupted : kExitDone;
}

}  // namespace kolvar::app
