#include "gateway/mqtt_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "gateway/loop_reactor.h"
#include "kolvar/posix_host.h"

namespace kolvar::gateway {
namespace {

// A broker of a few lines: it accepts one client, reads its CONNECT,
// accepts it, and on Reset ends the connection with a reset, of which the
// client learns only when it next sends.
class ResettingBroker {
 public:
  ResettingBroker() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      client_ = accept(listener_, nullptr, nullptr);
      char connect[256];
      if (read(client_, connect, sizeof connect) > 0) {
        // CONNACK: no session present, success, no properties.
        const unsigned char connack[] = {0x20, 0x03, 0x00, 0x00, 0x00};
        EXPECT_EQ(write(client_, connack, sizeof connack),
                  static_cast<ssize_t>(sizeof connack));
      }
    });
  }
  ~ResettingBroker() {
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) close(client_);
    close(listener_);
  }

  int port() const { return port_; }

  void Reset() {
    thread_.join();
    const linger reset{1, 0};
    setsockopt(client_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(client_);
    client_ = -1;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(MqttSession, APublishOnAConnectionGoneUnseenIsNotDelivered) {
  mosquitto_lib_init();
  ResettingBroker broker;
  PosixHost host;
  LoopReactor reactor(host);
  BrokerConfig config;
  config.port = broker.port();
  MqttSession session(reactor, config, "test",
                      OutMessage{"t/status", "offline", 1, true, ""},
                      [](const std::string&) {});
  session.Start();
  for (int i = 0; i < 500 && !session.connected(); ++i) host.RunFor(0.01);
  ASSERT_TRUE(session.connected());

  // The socket still looks open; the publish finds the connection gone.
  broker.Reset();
  Outbox outbox(MqttSession::kMaxQueued);
  const auto id = session.Join(SessionMember{
      &outbox, {}, nullptr, nullptr, [](const std::string&) {}, {"t/state"}});
  outbox.SetState(OutMessage{"t/state", "offline", 1, true, ""});
  std::optional<bool> delivered;
  session.Drain(id, 5, [&](bool d) { delivered = d; });
  for (int i = 0; i < 500 && !delivered; ++i) host.RunFor(0.01);
  ASSERT_TRUE(delivered.has_value());
  EXPECT_FALSE(*delivered);
  EXPECT_FALSE(session.connected());
}

}  // namespace
}  // namespace kolvar::gateway
