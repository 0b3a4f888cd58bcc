/*
 * Opens the scale's link once and turns a failure into a sentence naming the device or address and
 * what to check. LinkOpener::Open makes the attempt and sorts its result into an OpenOutcome, and
 * Explain picks the words from the stage that failed and the type of link. CommandFailureWords
 * does the same for a command's failure, from the failure's number alone where that is known and
 * otherwise from its reason.
 */
#include "link_opening.h"

#include <utility>

#include "base/scope_exit.h"
#include "device_names.h"
#include "kolvar/events.h"
#include "link_words.h"

namespace kolvar::app {

namespace {

bool IsSocketError(int32_t number) { return number >= 10000; }

std::string NoAnswerWords(const Failure& probe) {
  if (probe.number == kEventReplyTimeout) {
    return "the scale did not answer a status request within 3 seconds";
  }
  return "the scale's answer to a status request was not a valid reply (or "
         "it refused the request)";
}

}  // namespace

// Lowers the first letter only when a lowercase one follows: "Cannot open" becomes "cannot open",
// while "TCP link" and a text of one character stay as they are.
std::string Clause(const std::string& reason) {
  std::string clause = reason;
  // A sentence's capital, not an acronym's ("RAM", "TCP").
  if (clause.size() > 1 && clause[0] >= 'A' && clause[0] <= 'Z' &&
      clause[1] >= 'a' && clause[1] <= 'z') {
    clause[0] = static_cast<char>(clause[0] - 'A' + 'a');
  }
  return clause;
}

// Timeouts, serial errors and socket errors are told by number in the shared event words; any
// other failure keeps the control's own reason.
std::string CommandFailureWords(const Failure& failure) {
  if (failure.number == kEventReplyTimeout) {
    return EventWords(kEventReplyTimeout);
  }
  if (failure.number == kEventSerialError || IsSocketError(failure.number)) {
    return EventWords(static_cast<int16_t>(failure.number));
  }
  return Clause(failure.reason);
}

LinkOpener::LinkOpener(Scale& scale, LinkTarget target)
    : scale_(scale), target_(std::move(target)) {}

std::string LinkOpener::WaitingWords() const {
  switch (target_.type) {
    case kvTCPServer:
      return "waiting for a scale to connect on " + target_.Describe();
    case kvTCPClient: return "connecting to " + target_.Describe();
    default: return "opening " + target_.Describe();
  }
}

// interrupted is a reference because it may change while scale_.Open() runs, and it is read only
// once the attempt has failed. An attempt that succeeded counts as open even if the flag was set
// meanwhile, so the caller must look at its flag itself.
OpenOutcome LinkOpener::Open(const bool& interrupted) {
  opening_ = true;
  // Clears the flag on every way out, an exception included; left set, later events would still
  // count as part of the opening.
  ScopeExit opened([this] { opening_ = false; });
  const Result<> result = scale_.Open();
  OpenOutcome outcome;
  outcome.open = result.ok();
  if (outcome.open) return outcome;
  if (interrupted) {
    outcome.interrupted = true;
    outcome.why = "stopped before the link was open";
    return outcome;
  }
  outcome.local_failure = result.failure().stage == Failure::Stage::kLocal;
  // A serial device that cannot be opened gives local_failure without lasting.
  outcome.lasting = outcome.local_failure && target_.type == kvTCPServer;
  outcome.why = Explain(result.failure());
  return outcome;
}

std::string LinkOpener::Explain(const Failure& f) const {
  // The device's or the port's own text names it and the system's reason;
  // said in the words the user gave it.
  if (f.stage == Failure::Stage::kLocal) {
    return LinkReasonWords(target_, f, SerialNameHint(target_.path));
  }
  if (f.stage == Failure::Stage::kProbe) {
    switch (target_.type) {
      case kvRS232:
        if (f.number == kEventSerialError) {
          return "the serial port " + target_.path + " opened, but " +
                 NoAnswerWords(f) +
                 "; the line reported errors, so its settings (" +
                 target_.settings + ") may not match the scale's";
        }
        return "the serial port " + target_.path + " opened, but " +
               NoAnswerWords(f) + " (check the cable, the line settings " +
               target_.settings + " and that the scale is on)";
      case kvTCPClient:
        return "connected to " + target_.Describe() + ", but " +
               NoAnswerWords(f);
      default: return "a scale connected, but " + NoAnswerWords(f);
    }
  }
  // Neither local nor probe, so the connection itself did not come about. Only a socket error
  // number has a system reason to quote.
  switch (target_.type) {
    case kvTCPClient:
      if (IsSocketError(f.number)) {
        return "cannot connect to " + target_.Describe() + ": " +
               SocketErrorWords(f.number);
      }
      return "no connection to " + target_.Describe() +
             " within 1 second: no answer and no refusal (check the address, "
             "the port and any firewall)";
    case kvTCPServer:
      if (IsSocketError(f.number)) {
        return "the link on " + target_.Describe() +
               " failed: " + SocketErrorWords(f.number);
      }
      return "listening on " + target_.Describe() +
             " ended without a connection";
    default: return Clause(f.reason);
  }
}

}  // namespace kolvar::app
