#include "link_words.h"

#include <cctype>
#include <tuple>
#include <utility>

#include "kolvar/error.h"

namespace kolvar::app {
namespace {

constexpr const char* kPortsAdvice = "kolvar ports lists the serial devices";

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

std::string WithoutStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// A sentence as a clause: its capital lowered (not an acronym's), its full
// stop dropped.
std::string Clause(std::string text) {
  text = WithoutStop(std::move(text));
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// Where "serial port N (PATH)" starts in text, and its length; npos when
// it is not there.
std::pair<std::size_t, std::size_t> FindSerialName(const std::string& text,
                                                   const std::string& path,
                                                   std::size_t from = 0) {
  const std::string head = "serial port ";
  const std::string tail = " (" + path + ")";
  for (std::size_t at = text.find(head, from); at != std::string::npos;
       at = text.find(head, at + 1)) {
    std::size_t digits = at + head.size();
    while (digits < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[digits]))) {
      ++digits;
    }
    if (digits > at + head.size() &&
        text.compare(digits, tail.size(), tail) == 0) {
      return {at, digits + tail.size() - at};
    }
  }
  return {std::string::npos, 0};
}

std::string SerialWords(const LinkTarget& t, const Failure& f,
                        const std::string& hint) {
  // A port number the user gave (a saved CommPort) stays; a path is named
  // by itself.
  if (t.comm_port != 0) return f.reason;
  std::string text = f.reason;
  const std::string opening = "Cannot open ";
  const auto [at, length] = FindSerialName(text, t.path);
  if (at == opening.size() && StartsWith(text, opening)) {
    // "Cannot open serial port 1 (PATH): REASON. ADVICE."
    std::string rest = text.substr(at + length);
    if (StartsWith(rest, ": ")) rest.erase(0, 2);
    const std::size_t stop = rest.find(". ");
    // The system's reason keeps its capital, as the system wrote it.
    const std::string reason = WithoutStop(rest.substr(0, stop));
    std::string advice = stop == std::string::npos ? "" : rest.substr(stop + 2);
    if (f.number == error_number::kInvalidPortNumber) {
      // The control's advice speaks of port numbers the user never gave.
      advice = hint.empty() ? kPortsAdvice
                            : hint + " (" + std::string(kPortsAdvice) + ")";
    } else {
      advice = Clause(advice);
    }
    return "cannot open " + t.path + ": " + reason +
           (advice.empty() ? "" : "; " + advice);
  }
  for (auto [from, size] = FindSerialName(text, t.path);
       from != std::string::npos;
       std::tie(from, size) = FindSerialName(text, t.path, from + 1)) {
    text.replace(from, size, "serial port " + t.path);
  }
  return text;
}

std::string ListenWords(const LinkTarget& t, const Failure& f) {
  const std::string head = "Cannot listen on port " + std::to_string(t.port);
  if (!StartsWith(f.reason, head)) return f.reason;
  const std::string port = "port " + std::to_string(t.port);
  const std::string origin = t.origin.empty() ? port : t.origin;
  switch (f.number) {
    case error_number::kAddressInUse:
      return origin + ": " + port +
             " is in use by another program; choose another port";
    case error_number::kPermissionDenied:
      if (t.port < 1024) {
        return origin +
               ": ports below 1024 need privileges; choose a port "
               "from 1024 up";
      }
      return origin + ": " + port +
             " is reserved or taken by another program; choose another port";
    default: {
      // The system's reason without the advice on the property.
      std::string reason = f.reason;
      const std::size_t advice = reason.find("; ");
      if (advice != std::string::npos) reason.erase(advice);
      return origin + ": cannot listen on " + port + reason.substr(head.size());
    }
  }
}

}  // namespace

std::string LinkReasonWords(const LinkTarget& target, const Failure& failure,
                            const std::string& hint) {
  switch (target.type) {
    case kvRS232: return SerialWords(target, failure, hint);
    case kvTCPServer: return ListenWords(target, failure);
    default: return failure.reason;
  }
}

}  // namespace kolvar::app
