// One MQTT 5 connection to the broker, shared by the scales of a loop
// thread and driven by its event loop: libmosquitto's socket is one of the
// loop's watches, its keep-alive a timer, so the session never needs a
// thread of its own and its callbacks run beside the scales' controls
// without locks.
//
// It connects with the configuration's credentials and the gateway's last
// will, takes every member's subscriptions again after every connection,
// and reconnects by itself with back-off. It publishes from its members'
// outboxes in turn, one message each, and only as fast as the socket takes
// the messages and the broker acknowledges them, so nothing waits in
// libmosquitto's own queue while the broker is slow or gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway/backoff.h"
#include "gateway/gateway_config.h"
#include "gateway/outbox.h"
#include "gateway/session_members.h"
#include "kolvar/posix_reactor.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace kolvar::gateway {

class MqttSession {
 public:
  using Log = std::function<void(const std::string&)>;
  using MemberId = SessionMembers::Id;

  // While the broker is away, link events and replies wait in a queue of
  // this length, which drops its oldest when full; while it is connected
  // none is dropped.
  static constexpr std::size_t kMaxQueued = 64;
  // A connection the broker ends sooner than this after accepting it is
  // young; the second young one in a row waits the longest back-off.
  static constexpr int kSteadySeconds = 60;
  // Acknowledgements awaited at once, before the next message waits.
  static constexpr int kMaxInFlight = 16;

  // mosquitto_lib_init must have been called. Throws std::runtime_error
  // when libmosquitto refuses the settings.
  MqttSession(PosixReactor& reactor, const BrokerConfig& broker,
              const std::string& client_id, const OutMessage& will, Log log);
  ~MqttSession();
  MqttSession(const MqttSession&) = delete;
  MqttSession& operator=(const MqttSession&) = delete;

  const BrokerConfig& broker() const { return broker_; }

  // A member's subscriptions are taken at once when connected, and after
  // every connection its on_connected runs (the subscriptions asked for).
  // Its outbox must outlive the membership.
  MemberId Join(SessionMember member);
  // Its subscriptions are dropped; what its outbox still holds stays
  // unsent, but for the farewell when given (the retained "offline" of a
  // scale, which no will covers): that goes out once the broker is
  // connected, again after each connection until the broker has it, unless
  // a later member publishes on its topic.
  void Leave(MemberId id, std::optional<OutMessage> farewell = std::nullopt);

  // Starts connecting; from then on the session reconnects by itself.
  void Start();
  bool connected() const { return connected_; }

  // Publishes from the member's outbox, in its turn, as far as the
  // connection takes it now; call it after adding to the outbox.
  void Flush(MemberId id);

  // Runs `done` on the host's loop once the member's outbox is empty and
  // the broker has acknowledged its messages (delivered), or at once while
  // the broker is away, or after `seconds` at most (not delivered). The
  // session stays connected.
  void Drain(MemberId id, double seconds,
             std::function<void(bool delivered)> done);

  // Publishes what waits, then disconnects cleanly (so the broker sends no
  // will), for at most `seconds`, without waiting in place: `done` runs on
  // the host's loop once the session is over (it may destroy the session).
  void Finish(double seconds, std::function<void()> done);

 private:
  static void OnConnect(mosquitto*, void* self, int rc, int flags,
                        const mosquitto_property* props);
  static void OnDisconnect(mosquitto*, void* self, int rc,
                           const mosquitto_property* props);
  static void OnPublish(mosquitto*, void* self, int mid, int reason,
                        const mosquitto_property* props);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* m,
                        const mosquitto_property* props);

  void Connect();
  void Lost(const std::string& why);
  void ScheduleReconnect(const std::string& why);
  void Watch();
  void Unwatch();
  void OnSocket(short revents);
  void AfterIo(int rc);
  void Tick();
  // While finishing: the next step, or the end.
  void CheckFinish();
  void EndFinish();
  void Flush();
  void Subscribe(const std::vector<std::string>& topics);
  // The member's drain ends when it is over.
  void CheckDrain(MemberId id);
  void EndAllDrains();
  void EndDrain(MemberId id, bool delivered);
  // The farewells not yet acknowledged, queued afresh.
  void QueueFarewells();
  void Publish(const OutMessage& message, MemberId from);
  std::string Where() const;

  PosixReactor& reactor_;
  const BrokerConfig broker_;
  Log log_;
  mosquitto* mosq_ = nullptr;
  SessionMembers members_;
  struct Draining {
    std::function<void(bool)> done;
    PosixReactor::TimerId timer = 0;
  };
  std::map<MemberId, Draining> draining_;
  // Farewells of members that left, by topic, until the broker has them.
  std::map<std::string, OutMessage> farewells_;
  Outbox farewell_box_{kMaxQueued};
  MemberId farewell_member_ = 0;
  Backoff backoff_;

  bool started_ = false;
  bool connected_ = false;
  bool finishing_ = false;
  bool disconnect_sent_ = false;
  std::function<void()> finished_;
  PosixReactor::TimerId finish_timer_ = 0;
  int watched_fd_ = -1;
  PosixReactor::WatchId watch_ = 0;
  PosixReactor::TimerId reconnect_timer_ = 0;
  PosixReactor::TimerId tick_timer_ = 0;
  // QoS 1 messages the broker has yet to acknowledge, by message id: their
  // topic and member.
  std::map<int, std::pair<std::string, MemberId>> in_flight_;
  // Why the last attempt failed, said once until it changes.
  std::string last_failure_;
  // A refusal from the broker's CONNACK, which explains the disconnection
  // that follows it.
  std::string refusal_;
  std::string client_id_;
  std::chrono::steady_clock::time_point connected_at_{};
  int short_lived_ = 0;
  // The broker said that another client took the session.
  bool taken_over_ = false;
};

}  // namespace kolvar::gateway
