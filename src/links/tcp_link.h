// The TCP link over the host's socket component: as a client that
// connects to the scale, or as a server that waits for the scale to
// connect. Both roles share the one socket.
#pragma once

#include "kolvar/socket.h"
#include "links/link.h"

namespace kolvar {

class TcpLink final : public Link {
 public:
  enum class Role { kClient, kServer };
  TcpLink(Socket& socket, Role role) : socket_(socket), role_(role) {}

  std::string Discard() override;
  bool Send(const std::string& bytes) override;
  int32_t BytesWaiting() override;
  void Take(std::size_t most, std::string& buffer) override;
  bool Open(LinkOpening& opening) override;
  void Close() override;
  Progress Begin(LinkOpening& opening) override;
  Progress Check(LinkOpening& opening) override;
  int32_t CheckIntervalMs() const override;
  bool Listens() const override { return role_ == Role::kServer; }

  // A ConnectTimeout is 0 (the classic one second, waited whole) or
  // seconds up to an hour, within which the wait ends as the connection
  // completes or fails; else 380 naming the value.
  static void CheckConnectTimeout(float seconds);

 private:
  bool Connect(LinkOpening& opening);
  bool ListenForScale(LinkOpening& opening);
  void FailNoConnection(LinkOpening& opening, float seconds);

  Socket& socket_;
  Role role_;
  // Checks of a connection under way since Begin.
  int checks_ = 0;
  // What GetData hands over; it and the socket's buffer take turns.
  std::string taken_;
};

}  // namespace kolvar
