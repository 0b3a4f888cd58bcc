// A link to the scale as the exchange and the connection control use it,
// whatever carries it: a serial port, a TCP connection made or accepted.
// Only the code that makes the links knows which is which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "kolvar/failure.h"

namespace kolvar {

// What opening a link needs from the control: a wait that lets events in,
// whether that wait was asked to stop, and where a failure is told.
class LinkOpening {
 public:
  virtual ~LinkOpening() = default;
  virtual void WaitSeconds(float seconds) = 0;
  // The same wait, ended early once `done` holds (it is asked after each
  // event).
  virtual void WaitSecondsUntil(float seconds,
                                const std::function<bool()>& done) = 0;
  // How long a connection may take: 0 for the classic fixed wait.
  virtual float ConnectTimeout() const = 0;
  // AbortListen asked the wait to stop; ForgetAbort ends the request.
  virtual bool Aborted() const = 0;
  virtual void ForgetAbort() = 0;
  // A failure was told since the opening began (a socket's error event).
  virtual bool FailureTold() const = 0;
  virtual void Failed(Failure::Stage stage, int32_t number,
                      std::string text) = 0;
  virtual void Failed(Failure::Stage stage, const std::exception& error) = 0;
};

class Link {
 public:
  virtual ~Link() = default;

  // Drops what arrived unasked before a command, so a late reply cannot
  // pass for the next one. Returns the bytes it read off, for the trace
  // (a serial port's driver drops its bytes unread).
  virtual std::string Discard() = 0;
  // False when the link cannot carry bytes now (a connection that is gone):
  // nothing was sent, and the wait for the reply judges the request.
  virtual bool Send(const std::string& bytes) = 0;
  virtual int32_t BytesWaiting() = 0;
  // Appends at most `most` of the waiting bytes, the first ones, to
  // `buffer`: the caller's buffer, so that one kept from request to request
  // takes the reply without a new allocation.
  virtual void Take(std::size_t most, std::string& buffer) = 0;

  // Opens the link, waiting as long as this kind of link takes; false with
  // the failure told to `opening`.
  virtual bool Open(LinkOpening& opening) = 0;
  virtual void Close() = 0;

  // The same in steps that never wait, for an opening on a timer: Begin
  // starts it, and Check, every CheckIntervalMs, sees how it goes.
  enum class Progress { kOpen, kUnderway, kFailed };
  virtual Progress Begin(LinkOpening& opening) = 0;
  virtual Progress Check(LinkOpening& opening) = 0;
  virtual int32_t CheckIntervalMs() const = 0;
  // It waits for the scale to connect, and AbortListen may end that.
  virtual bool Listens() const { return false; }
};

}  // namespace kolvar
