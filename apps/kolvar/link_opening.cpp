#include "link_opening.h"

#include <algorithm>
#include <utility>

#include "describe.h"
#include "kolvar/kolvar.h"
#include "kolvar/posix_host.h"
#include "kolvar/socket.h"

namespace kolvar::app {

namespace {

// Often enough to see a connection that the opening closes again within a
// second of its probe's failure.
constexpr double kSampleSeconds = 0.05;

bool IsLinkError(int16_t code) { return code < 1 || code > 4; }

}  // namespace

LinkOpener::LinkOpener(PosixHost& host, Kolvar& control, LinkTarget target)
    : host_(host), k_(control), target_(std::move(target)) {}

void LinkOpener::Record(int16_t code) {
  if (opening_) codes_.push_back(code);
}

void LinkOpener::Sample() {
  if (k_.State() == Socket::kConnected) {
    connected_seen_ = true;
    if (peer_seen_.empty()) peer_seen_ = k_.RemoteHostIP();
  }
}

std::string LinkOpener::WaitingWords() const {
  switch (target_.type) {
    case kvTCPServer:
      return "waiting for a scale to connect on " + target_.Describe();
    case kvTCPClient: return "connecting to " + target_.Describe();
    default: return "opening " + target_.Describe();
  }
}

OpenOutcome LinkOpener::Open(const bool& interrupted) {
  codes_.clear();
  connected_seen_ = false;
  peer_seen_.clear();
  opening_ = true;
  PosixHost::TimerId timer = 0;
  std::function<void()> tick = [&] {
    Sample();
    timer = host_.StartTimer(kSampleSeconds, tick);
  };
  timer = host_.StartTimer(kSampleSeconds, tick);
  int16_t open = kTrue;
  int16_t result = 0;
  try {
    result = k_.ScaleOpen(open);
  } catch (...) {
    host_.CancelTimer(timer);
    opening_ = false;
    throw;
  }
  host_.CancelTimer(timer);
  opening_ = false;

  OpenOutcome outcome;
  outcome.open = result == 1;
  if (outcome.open) return outcome;
  if (interrupted) {
    outcome.interrupted = true;
    outcome.why = "stopped before the link was open";
    return outcome;
  }
  outcome.why = Explain(outcome.local_failure);
  return outcome;
}

std::string LinkOpener::Explain(bool& local_failure) {
  const bool timed_out =
      std::find(codes_.begin(), codes_.end(), 4) != codes_.end();
  const bool line_errors =
      std::find(codes_.begin(), codes_.end(), 5) != codes_.end();
  const auto link_error =
      std::find_if(codes_.begin(), codes_.end(), IsLinkError);
  const std::string no_answer =
      timed_out ? "the scale did not answer a status request within 3 seconds"
                : "the scale's answer to a status request was not a valid "
                  "reply (or it refused the request)";

  switch (target_.type) {
    case kvRS232: {
      // The control's own port is closed again; a fresh one hears the
      // operating system's reason.
      try {
        auto port = host_.CreateSerialPort();
        port->SetCommPort(k_.CommPort());
        port->SetSettings(k_.Settings());
        port->SetPortOpen(true);
        port->SetPortOpen(false);
      } catch (const std::exception& e) {
        local_failure = true;
        // Its text names the device and the system's reason.
        return e.what();
      }
      std::string why =
          "the serial port " + target_.path + " opened, but " + no_answer;
      if (line_errors) {
        why += "; the line reported errors, so its settings (" +
               target_.settings + ") may not match the scale's";
      } else {
        why += " (check the cable, the line settings " + target_.settings +
               " and that the scale is on)";
      }
      return why;
    }
    case kvTCPClient:
      if (link_error != codes_.end()) {
        return "cannot connect to " + target_.Describe() + ": " +
               SocketErrorWords(SocketErrorNumber(*link_error));
      }
      if (connected_seen_) {
        return "connected to " + target_.Describe() + ", but " + no_answer;
      }
      return "no connection to " + target_.Describe() +
             " within 1 second: no answer and no refusal (check the address, "
             "the port and any firewall)";
    case kvTCPServer: {
      if (connected_seen_) {
        return "a scale connected" +
               (peer_seen_.empty() ? "" : " from " + peer_seen_) + ", but " +
               no_answer;
      }
      if (link_error != codes_.end()) {
        return "the link on " + target_.Describe() +
               " failed: " + SocketErrorWords(SocketErrorNumber(*link_error));
      }
      try {
        auto socket = host_.CreateSocket();
        socket->SetLocalPort(target_.port);
        socket->Listen();
        socket->Close();
      } catch (const std::exception& e) {
        local_failure = true;
        return e.what();
      }
      return "listening on " + target_.Describe() +
             " ended without a connection";
    }
  }
  return "the link could not be opened";
}

}  // namespace kolvar::app
