// What the socket component does on every platform, against a simulated
// scale on loopback TCP: what it refuses, connection requests, and the
// bytes before a peer's close. Built into each platform's suite with that
// platform's platform_under_test.h.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/socket.h"
#include "platform_under_test.h"
#include "run_until.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_client.h"
#include "sim/tcp_server.h"

namespace kolvar::contract {
namespace {

TEST(SocketContract, WrongStateOperationsThrowTheClassicNumbers) {
  Host host;
  sim::SimulatedScale scale;
  sim::TcpServer server(scale, 0);
  server.Start();
  auto socket = host.CreateSocket();
  EXPECT_EQ(ErrorNumber([&] { socket->SendData("S\r"); }),
            error_number::kSocketWrongState);
  EXPECT_EQ(ErrorNumber([&] { socket->Accept(12345); }),
            error_number::kSocketInvalidOperation);
  EXPECT_EQ(ErrorNumber([&] { socket->Connect(); }),
            error_number::kAddressNotAvailable);  // no RemoteHost
  socket->SetRemoteHost("127.0.0.1");
  socket->SetRemotePort(server.port());
  socket->Connect();
  EXPECT_TRUE(
      RunUntil(host, [&] { return socket->State() == Socket::kConnected; }));
  EXPECT_EQ(ErrorNumber([&] { socket->Connect(); }),
            error_number::kSocketInvalidOperation);
  EXPECT_EQ(ErrorNumber([&] { socket->Listen(); }),
            error_number::kSocketInvalidOperation);
  EXPECT_EQ(ErrorNumber([&] { socket->SetRemotePort(70000); }),
            error_number::kInvalidPropertyValue);
  EXPECT_EQ(ErrorNumber([&] { socket->SetLocalPort(-1); }),
            error_number::kInvalidPropertyValue);
}

TEST(SocketContract, ConnectionRequestNotAcceptedIsDropped) {
  Host host;
  auto socket = host.CreateSocket();
  std::vector<int32_t> requests;
  socket->SetOnConnectionRequest([&](int32_t id) { requests.push_back(id); });
  socket->Listen();
  ASSERT_EQ(socket->State(), Socket::kListening);
  LoopbackClient client(socket->LocalPort());
  EXPECT_TRUE(RunUntil(host, [&] { return !requests.empty(); }));
  // The request lived only as long as its event.
  EXPECT_EQ(ErrorNumber([&] { socket->Accept(requests[0]); }),
            error_number::kSocketInvalidOperation);
  EXPECT_TRUE(client.ReadsEndOfStream());
}

// As the classic component takes a connection: closed inside the event,
// the listener accepts the request itself.
TEST(SocketContract, AcceptedRequestIsConnected) {
  Host host;
  auto socket = host.CreateSocket();
  socket->SetOnConnectionRequest([&](int32_t id) {
    socket->Close();
    socket->Accept(id);
  });
  socket->Listen();
  sim::SimulatedScale scale;
  sim::TcpClient client(scale, "127.0.0.1",
                        static_cast<uint16_t>(socket->LocalPort()));
  client.Start();
  ASSERT_TRUE(
      RunUntil(host, [&] { return socket->State() == Socket::kConnected; }));
  EXPECT_FALSE(socket->RemoteHostIP().empty());
  socket->SendData("W\r");
  std::string reply;
  EXPECT_TRUE(RunUntil(host, [&] {
    std::string part;
    socket->GetData(part);
    reply += part;
    return reply.find("\r\x03") != std::string::npos;
  }));
  EXPECT_EQ(reply.front(), '\n') << reply;
}

TEST(SocketContract, BytesBeforeAPeerCloseStayReadable) {
  Host host;
  sim::SimulatedScale scale;
  scale.SetFault(sim::Fault::kDrop);
  sim::TcpServer server(scale, 0);
  server.Start();
  auto socket = host.CreateSocket();
  std::vector<int16_t> errors;
  socket->SetOnError(
      [&](int16_t number, const std::string&) { errors.push_back(number); });
  int closes = 0;
  socket->SetOnClose([&] { ++closes; });
  socket->SetRemoteHost("127.0.0.1");
  socket->SetRemotePort(server.port());
  socket->Connect();
  ASSERT_TRUE(
      RunUntil(host, [&] { return socket->State() == Socket::kConnected; }));
  // The drop fault sends half the reply, then hangs up.
  socket->SendData("S\r");
  EXPECT_TRUE(
      RunUntil(host, [&] { return socket->State() == Socket::kPeerClosing; }));
  EXPECT_TRUE(RunUntil(host, [&] { return closes > 0; }));
  std::string data;
  socket->GetData(data);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data.front(), '\n');
  // Sending into a closed connection is an error number, never a signal.
  EXPECT_THROW(socket->SendData("S\r"), ComponentError);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace kolvar::contract
