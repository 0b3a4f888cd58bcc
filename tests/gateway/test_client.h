// An MQTT 5 client for the tests, on libmosquitto's own thread: it keeps
// every message it receives, and waits for the one a test expects with a
// generous deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "test_broker.h"

struct mosquitto;

namespace kolvar::gateway::testing {

struct Received {
  std::string topic;
  std::string payload;
  bool retained = false;
  std::string correlation;
};

class TestClient {
 public:
  static constexpr double kWaitSeconds = 30;

  // Connects and waits for the broker's answer; connected() tells it.
  TestClient(int port, const User& user, const std::string& id);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() const;
  // Subscribes with QoS 1 and waits for the broker's grant.
  void Subscribe(const std::string& filter);
  // Publishes with QoS 1 and returns the reason code of the broker's
  // acknowledgement (0 for success, 135 not authorized), or -1 without one.
  int Publish(const std::string& topic, const std::string& payload,
              const std::string& response_topic = "",
              const std::string& correlation = "");
  // Publishes them all at once with QoS 0, so that neither this client nor
  // the broker holds any back waiting for acknowledgements.
  void PublishBurst(const std::string& topic,
                    const std::vector<std::string>& payloads,
                    const std::string& response_topic);

  // How many messages have arrived: a mark for WaitFor.
  std::size_t Count() const;
  // The first message from index `from` on that the test accepts, waiting
  // for it up to the deadline.
  std::optional<Received> WaitFor(
      const std::function<bool(const Received&)>& accept, std::size_t from = 0,
      double seconds = kWaitSeconds) const;
  std::vector<Received> Messages() const;

 private:
  int Send(const std::string& topic, const std::string& payload,
           const std::string& response_topic, const std::string& correlation);
  int AwaitAck(int mid);

  mosquitto* mosq_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int connack_ = -1;
  std::vector<int> granted_;
  std::vector<std::pair<int, int>> acks_;  // message id, reason code
  std::vector<Received> received_;
};

// A message on that topic with that payload.
std::function<bool(const Received&)> Is(std::string topic, std::string payload);
// A message on that topic.
std::function<bool(const Received&)> On(std::string topic);

}  // namespace kolvar::gateway::testing
