#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kolvar/export.h"

namespace kolvar {

// The TCP socket component (Winsock1): the operations and events that the
// control uses, with their classic names, states and error numbers.
// Failures are thrown as ComponentError.
class KOLVAR_API Socket {
 public:
  static constexpr int16_t kClosed = 0;
  static constexpr int16_t kOpen = 1;
  static constexpr int16_t kListening = 2;
  static constexpr int16_t kConnectionPending = 3;
  static constexpr int16_t kResolvingHost = 4;
  static constexpr int16_t kHostResolved = 5;
  static constexpr int16_t kConnecting = 6;
  static constexpr int16_t kConnected = 7;
  static constexpr int16_t kPeerClosing = 8;
  static constexpr int16_t kError = 9;

  using ConnectionRequestHandler = std::function<void(int32_t request_id)>;
  // The error number arrives as a 16-bit signed value: numbers above 32767
  // arrive negative.
  using ErrorHandler =
      std::function<void(int16_t number, const std::string& description)>;

  virtual ~Socket();

  virtual int16_t State() const = 0;
  virtual void Close() = 0;
  // Starts connecting to RemoteHost at RemotePort and returns at once.
  virtual void Connect() = 0;
  virtual void Listen() = 0;
  // Takes the pending connection onto this same, closed, component.
  virtual void Accept(int32_t request_id) = 0;
  virtual void SendData(const std::string& data) = 0;
  virtual int32_t BytesReceived() const = 0;
  // Moves every waiting byte into data.
  virtual void GetData(std::string& data) = 0;
  // Moves at most max_len of the waiting bytes into data, the first ones;
  // the rest wait for the next call. 0 or less: every byte. A component
  // that cannot hold bytes back moves them all, as GetData(data) does.
  virtual void GetData(std::string& data, int32_t max_len);
  virtual std::string LocalHostName() const = 0;
  virtual std::string LocalIP() const = 0;
  virtual std::string RemoteHostIP() const = 0;
  virtual int32_t LocalPort() const = 0;
  virtual void SetLocalPort(int32_t port) = 0;
  virtual int32_t RemotePort() const = 0;
  virtual void SetRemotePort(int32_t port) = 0;
  virtual std::string RemoteHost() const = 0;
  virtual void SetRemoteHost(const std::string& host) = 0;
  virtual void SetOnConnectionRequest(ConnectionRequestHandler handler) = 0;
  virtual void SetOnError(ErrorHandler handler) = 0;
  // The classic Close event: the peer closed the connection (State is then
  // kPeerClosing; what it sent before stays readable). A component that
  // never raises it keeps this default.
  virtual void SetOnClose(std::function<void()> handler);
};

}  // namespace kolvar
