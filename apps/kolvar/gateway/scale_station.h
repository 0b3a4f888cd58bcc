// One scale as the gateway serves it, on a host that it shares with the
// other scales of its loop thread: the control polling the scale, the link
// kept open, and its outbox on the loop's MQTT session, which publishes the
// scale's readings, state and link events and hands it its commands. Every
// member runs on the host's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "gateway/backoff.h"
#include "gateway/commands.h"
#include "gateway/gateway_config.h"
#include "gateway/link_keeper.h"
#include "gateway/mqtt_session.h"
#include "gateway/scale_observer.h"
#include "gateway/top_level_calls.h"
#include "gateway/topics.h"
#include "kolvar/posix_host.h"
#include "kolvar/scale.h"
#include "sim/simulated_scale.h"
#include "sim/tcp_server.h"

namespace kolvar::gateway {

// What a station runs on: its loop's host, the host its control sees
// (sockets and update timers on the loop's reactor), that reactor, the
// loop's calls between the controls' waits, the loop's broker session, and
// the name of that session's status (GatewayStatusName).
struct StationLoop {
  PosixHost& host;
  Host& control_host;
  PosixReactor& reactor;
  TopLevelCalls& top_level;
  MqttSession& session;
  std::string gateway_status;
};

class ScaleStation {
 public:
  using Log = std::function<void(const std::string&)>;

  // Commands waiting for the scale; one more is refused as busy.
  static constexpr std::size_t kMaxWaitingCommands = 16;
  // How long a stop waits for the last messages to reach the broker.
  static constexpr double kFinishSeconds = 2.0;

  // A serial link reaches its device as the host's port serial_port, which
  // no other scale of the host uses. The descriptors the scale needs are
  // taken in Start; one that cannot be had is reported on the scale's
  // topics and tried again with back-off. The observer, when given, is told
  // of every state, reading and link event, and may hand the scale
  // commands.
  ScaleStation(const StationLoop& loop, int16_t serial_port,
               const BrokerConfig& broker, const ScaleConfig& scale, Log log,
               ScaleObserver* observer = nullptr);
  ~ScaleStation();
  ScaleStation(const ScaleStation&) = delete;
  ScaleStation& operator=(const ScaleStation&) = delete;

  // Starts serving, from the host's loop; returns at once.
  void Start();
  // From the host's loop: closes the link, publishes "offline" and leaves
  // the loop's session (which stays connected for the other scales), then
  // runs `done` between the controls' waits, where the station may be
  // destroyed.
  void Stop(std::function<void()> done);

 private:
  struct WaitingCommand {
    CommandRequest request;
    std::string reply_topic;
    std::string correlation;
    // Set for a command from the observer: the reply goes there instead.
    ScaleObserver::Reply answer;
  };

  void StartParts();
  void OnScaleEvent(int16_t code);
  void OnLinkChange(const LinkKeeper::Change& change);
  void OnConnected();
  void OnMessage(const IncomingMessage& message);
  // Queues a command, or refuses it when the scale cannot take it now.
  void Accept(WaitingCommand command, const std::string& command_name);
  void RunCommands();
  void Execute(const WaitingCommand& command);
  void Reply(const WaitingCommand& command, const std::string& id,
             const Json& reply);
  // To the observer's callback when there is one, else on the topic.
  void Reply(const std::string& topic, const std::string& correlation,
             const ScaleObserver::Reply& answer, const std::string& id,
             const Json& reply);
  void PublishReading();
  void SetState(const char* state);
  void Queue(const std::string& topic, const Json& payload);
  void AtTopLevel(std::function<void()> call);

  PosixHost& host_;
  TopLevelCalls& top_level_;
  // Calls posted for this station are dropped once it has gone.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const BrokerConfig broker_;
  const ScaleConfig config_;
  const ScaleTopics topics_;
  Log log_;
  // For a simulated link: the scale and its loopback port.
  std::unique_ptr<sim::SimulatedScale> simulated_;
  std::unique_ptr<sim::TcpServer> simulated_port_;
  Scale scale_;
  MqttSession& session_;
  const std::string gateway_status_;
  Outbox outbox_{MqttSession::kMaxQueued};
  // While a member of the session.
  MqttSession::MemberId member_ = 0;
  std::unique_ptr<LinkKeeper> keeper_;
  ScaleObserver* const observer_;

  const char* state_ = kLinkDown;
  uint64_t sequence_ = 0;
  std::string last_reading_;
  std::string last_link_failure_;
  bool reading_posted_ = false;
  bool stopping_ = false;
  std::deque<WaitingCommand> commands_;
  bool commands_posted_ = false;
  // Until every part has started.
  bool started_ = false;
  std::string start_failure_;
  Backoff start_backoff_;
  PosixHost::TimerId start_timer_ = 0;
};

}  // namespace kolvar::gateway
