// The Windows platform as the contract suite sees it: the message-waiting
// host, and a manual-reset event as the source a watch waits for.
#pragma once

#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "kolvar/win_host.h"
#include "sim/responder.h"

namespace kolvar::contract {

using Host = WinHost;

// Ready while the event is set.
class ReadySource {
 public:
  ReadySource() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (handle_ == nullptr) throw std::runtime_error("CreateEventW");
  }
  ~ReadySource() { CloseHandle(handle_); }
  ReadySource(const ReadySource&) = delete;
  ReadySource& operator=(const ReadySource&) = delete;

  // May be called from another thread.
  void MakeReady() { SetEvent(handle_); }
  void Consume() { ResetEvent(handle_); }
  Host::WatchId Watch(Host& host, std::function<void()> handler,
                      Host::Delivery delivery = Host::Delivery::kAnyPass) {
    return host.AddWatch(handle_, std::move(handler), delivery);
  }

 private:
  HANDLE handle_;
};

// A plain blocking TCP client on the loopback address (Winsock is started
// by the host the test makes first).
class LoopbackClient {
 public:
  explicit LoopbackClient(int port)
      : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ == INVALID_SOCKET ||
        connect(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      throw std::runtime_error("connect");
    }
  }
  ~LoopbackClient() { closesocket(socket_); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  // Waits for the next byte: true when the other end closed instead.
  bool ReadsEndOfStream() {
    char c = 0;
    return recv(socket_, &c, 1, 0) == 0;
  }

 private:
  SOCKET socket_;
};

// A simulated scale on a serial line: under Wine a COM port whose far side,
// a Linux pseudo-terminal, the Linux simulator serves
// (with_simulated_com_ports.sh names it in KOLVAR_TEST_COM_SCALE; the scale
// given here is not used).
class ScaleLine {
 public:
  explicit ScaleLine(sim::Responder&) {
    const char* port = std::getenv("KOLVAR_TEST_COM_SCALE");
    if (port != nullptr) com_ = port;
  }
  // Why the line is not there; empty when it is.
  std::string Missing() const {
    return com_.empty() ? "KOLVAR_TEST_COM_SCALE names no COM port: run "
                          "this suite with with_simulated_com_ports.sh"
                        : "";
  }
  void MapTo(Host& host, int16_t port) { host.MapSerialPort(port, com_); }

 private:
  std::string com_;
};

}  // namespace kolvar::contract
