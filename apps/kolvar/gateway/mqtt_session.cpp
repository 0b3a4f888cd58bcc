/*
 * Keeps one MQTT 5 connection to the broker for many members and sends their queued messages over
 * it, driven by the reactor. Start leads to Connect, Watch puts the socket on the reactor,
 * OnSocket and Tick let libmosquitto work, and AfterIo decides from the socket whether the
 * connection still stands. Messages go from a member's outbox through Flush and Publish, and those
 * awaiting acknowledgement stay in in_flight_ until OnPublish takes them out. Lost ends the
 * connection for every member at once and, unless the session is finishing, sees to the next
 * attempt.
 */
#include "gateway/mqtt_session.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "gateway/topics.h"

namespace kolvar::gateway {
namespace {

// libmosquitto's keep-alive and retry work runs this often.
constexpr double kTickSeconds = 1.0;

std::string ErrorText(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  // Its number is all that helps then.
  return std::string(mosquitto_strerror(rc)) + " (libmosquitto error " +
         std::to_string(rc) + ")";
}

void Check(int rc, const std::string& what) {
  if (rc != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error(what + ": " + ErrorText(rc));
  }
}

}  // namespace

MqttSession::MqttSession(PosixReactor& reactor, const BrokerConfig& broker,
                         const std::string& client_id, const OutMessage& will,
                         Log log)
    : reactor_(reactor), broker_(broker), log_(std::move(log)) {
  client_id_ = client_id;
  // The third argument comes back as self in the static callbacks. The clean start means that the
  // broker keeps no subscriptions from one connection to the next, so OnConnect subscribes every
  // member again.
  mosq_ = mosquitto_new(client_id.c_str(), true, this);
  if (mosq_ == nullptr) {
    throw std::runtime_error("cannot create an MQTT client: " +
                             std::string(std::strerror(errno)));
  }
  Check(
      mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5),
      "MQTT 5");
  // A reading is one small packet; it goes at once.
  Check(mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1), "TCP_NODELAY");
  if (!broker_.username.empty()) {
    Check(mosquitto_username_pw_set(
              mosq_, broker_.username.c_str(),
              broker_.password.empty() ? nullptr : broker_.password.c_str()),
          "the broker credentials");
  }
  // The will travels in the CONNECT packet, so it has to be set before Connect runs.
  Check(mosquitto_will_set_v5(
            mosq_, will.topic.c_str(), static_cast<int>(will.payload.size()),
            will.payload.data(), will.qos, will.retain, nullptr),
        "the last will on " + will.topic);
  if (broker_.UsesTls()) {
    const auto path = [](const std::string& p) {
      return p.empty() ? nullptr : p.c_str();
    };
    Check(mosquitto_tls_set(mosq_, path(broker_.ca_file), path(broker_.ca_path),
                            path(broker_.cert_file), path(broker_.key_file),
                            nullptr),
          "TLS");
  }
  mosquitto_connect_v5_callback_set(mosq_, &MqttSession::OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, &MqttSession::OnDisconnect);
  mosquitto_publish_v5_callback_set(mosq_, &MqttSession::OnPublish);
  mosquitto_message_v5_callback_set(mosq_, &MqttSession::OnMessage);
  // Farewells of members that have left still need a queue and acknowledgements, so the session
  // adds a member of its own, with farewell_box_ as its outbox.
  SessionMember farewells;
  farewells.outbox = &farewell_box_;
  farewells.on_connected = [this] { QueueFarewells(); };
  farewells.log = log_;
  farewell_member_ = members_.Add(std::move(farewells));
}

// Starts the box afresh from farewells_, which holds what the broker has not yet accepted, so a
// farewell is not queued twice and a withdrawn one is gone. The new box is assigned in place
// because the farewell member points to it, and it has to be told the connection state again.
void MqttSession::QueueFarewells() {
  farewell_box_ = Outbox(kMaxQueued);
  farewell_box_.SetConnected(connected_);
  for (const auto& [topic, message] : farewells_) farewell_box_.Queue(message);
  members_.Ready(farewell_member_);
}

// The watch and the timers call back into this object, so they go before libmosquitto closes the
// socket. A drain that is still open ends here without its done being called.
MqttSession::~MqttSession() {
  Unwatch();
  if (reconnect_timer_ != 0) reactor_.CancelTimer(reconnect_timer_);
  if (tick_timer_ != 0) reactor_.CancelTimer(tick_timer_);
  if (finish_timer_ != 0) reactor_.CancelTimer(finish_timer_);
  for (const auto& [id, drain] : draining_) {
    if (drain.timer != 0) reactor_.CancelTimer(drain.timer);
  }
  mosquitto_destroy(mosq_);
}

MqttSession::MemberId MqttSession::Join(SessionMember member) {
  member.outbox->SetConnected(connected_);
  bool replaced = false;
  // The new member publishes these topics itself: a farewell left over from an earlier member
  // could otherwise reach the broker later and overwrite its retained value.
  for (const std::string& topic : member.retained) {
    replaced = farewells_.erase(topic) > 0 || replaced;
  }
  if (replaced) QueueFarewells();
  // Copied before the move takes the member. Without a connection nothing is subscribed yet;
  // OnConnect does it later.
  const std::vector<std::string> topics = member.subscriptions;
  const MemberId id = members_.Add(std::move(member));
  if (connected_) Subscribe(topics);
  members_.Ready(id);
  return id;
}

void MqttSession::Leave(MemberId id, std::optional<OutMessage> farewell) {
  SessionMembers::Entry* entry = members_.Find(id);
  if (entry == nullptr) return;
  if (farewell) {
    // The map keeps its copy until the broker accepts the message, so a farewell cut off by a lost
    // connection is queued again by QueueFarewells on the next one.
    farewells_[farewell->topic] = *farewell;
    farewell_box_.Queue(std::move(*farewell));
    members_.Ready(farewell_member_);
  }
  if (connected_) {
    for (const std::string& topic : entry->member.subscriptions) {
      const int rc =
          mosquitto_unsubscribe_v5(mosq_, nullptr, topic.c_str(), nullptr);
      if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
        log_("cannot unsubscribe from " + topic + ": " + ErrorText(rc));
      }
    }
  }
  members_.Remove(id);
  if (const auto it = draining_.find(id); it != draining_.end()) {
    if (it->second.timer != 0) reactor_.CancelTimer(it->second.timer);
    draining_.erase(it);
  }
  Flush();
}

void MqttSession::Subscribe(const std::vector<std::string>& topics) {
  for (const std::string& topic : topics) {
    const int rc =
        mosquitto_subscribe_v5(mosq_, nullptr, topic.c_str(), 1, 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      log_("cannot subscribe to " + topic + ": " + ErrorText(rc));
    }
  }
}

void MqttSession::Flush(MemberId id) {
  members_.Ready(id);
  Flush();
}

void MqttSession::Drain(MemberId id, double seconds,
                        std::function<void(bool)> done) {
  if (members_.Find(id) == nullptr) {
    reactor_.Post([done = std::move(done)] { done(false); });
    return;
  }
  Draining& drain = draining_[id];
  drain.done = std::move(done);
  if (drain.timer != 0) reactor_.CancelTimer(drain.timer);
  drain.timer = reactor_.StartTimer(seconds, [this, id] {
    // Cleared so that EndDrain does not cancel the timer that has just fired.
    if (const auto it = draining_.find(id); it != draining_.end()) {
      it->second.timer = 0;
    }
    EndDrain(id, false);
  });
  // Flush may already end the drain through CheckDrain; the call after it is for a member whose
  // outbox was empty from the start, and does nothing once the entry is gone.
  Flush(id);
  CheckDrain(id);
}

// A drain has delivered when the outbox is empty and no acknowledgement is open. A message of QoS
// 0 has no acknowledgement, so it counts as soon as libmosquitto has taken it.
void MqttSession::CheckDrain(MemberId id) {
  if (draining_.count(id) == 0) return;
  const SessionMembers::Entry* entry = members_.Find(id);
  if (!connected_ || entry == nullptr) {
    EndDrain(id, false);
  } else if (entry->member.outbox->empty() && entry->in_flight == 0) {
    EndDrain(id, true);
  }
}

void MqttSession::EndAllDrains() {
  while (!draining_.empty()) EndDrain(draining_.begin()->first, false);
}

void MqttSession::EndDrain(MemberId id, bool delivered) {
  const auto it = draining_.find(id);
  if (it == draining_.end()) return;
  if (it->second.timer != 0) reactor_.CancelTimer(it->second.timer);
  // On the loop, never inside libmosquitto's callbacks: it may leave.
  reactor_.Post(
      [done = std::move(it->second.done), delivered] { done(delivered); });
  draining_.erase(it);
}

// A colon in the host means an IPv6 address, bracketed to keep it apart from the port: host ::1
// and port 1883 give [::1]:1883.
std::string MqttSession::Where() const {
  const bool ipv6 = broker_.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + broker_.host + "]" : broker_.host) + ":" +
         std::to_string(broker_.port);
}

void MqttSession::Start() {
  if (started_) return;
  started_ = true;
  tick_timer_ = reactor_.StartTimer(kTickSeconds, [this] { Tick(); });
  Connect();
}

void MqttSession::Connect() {
  // ScheduleReconnect does nothing while this is set, so without the reset a failed attempt would
  // not be followed by another.
  reconnect_timer_ = 0;
  if (finishing_) return;
  refusal_.clear();
  // libmosquitto closes a socket it still holds (one lost on a publish):
  // the new one, though it may reuse the number, gets a watch of its own.
  Unwatch();
  // Non-blocking: the connection completes on the socket's watch.
  const int rc = mosquitto_connect_async(
      mosq_, broker_.host.c_str(), broker_.port, broker_.keepalive_seconds);
  if (rc != MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) < 0) {
    ScheduleReconnect("cannot connect to the broker at " + Where() + ": " +
                      ErrorText(rc));
    return;
  }
  Watch();
}

void MqttSession::Watch() {
  const int fd = mosquitto_socket(mosq_);
  if (fd != watched_fd_) {
    Unwatch();
    if (fd < 0) return;
    watched_fd_ = fd;
    watch_ = reactor_.AddWatch(fd, POLLIN,
                               [this](short revents) { OnSocket(revents); });
  }
  // POLLOUT only while bytes wait: an idle socket is nearly always writable and would wake the
  // loop on every pass.
  reactor_.SetWatchEvents(
      watch_,
      static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)));
}

void MqttSession::Unwatch() {
  if (watch_ != 0) reactor_.RemoveWatch(watch_);
  watch_ = 0;
  watched_fd_ = -1;
}

// Hang-up and error go to the read, which finds their cause. The read may close the socket, hence
// the second look before the write.
void MqttSession::OnSocket(short revents) {
  int rc = MOSQ_ERR_SUCCESS;
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    rc = mosquitto_loop_read(mosq_, 1);
  }
  if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) >= 0 &&
      (revents & POLLOUT) != 0) {
    rc = mosquitto_loop_write(mosq_, 1);
  }
  AfterIo(rc);
}

// The socket decides, not rc: an error with the socket still open is no loss. OnDisconnect may
// have called Lost already from inside the read; the second call then finds connected_ false and
// the reconnect timer set, and schedules nothing more.
void MqttSession::AfterIo(int rc) {
  if (mosquitto_socket(mosq_) < 0) {
    Lost(rc == MOSQ_ERR_SUCCESS ? "the connection closed" : ErrorText(rc));
    CheckFinish();
    return;
  }
  Flush();
  Watch();
  CheckFinish();
}

void MqttSession::Tick() {
  // Set again first, and without a socket too, so the tick goes on through lost connections.
  tick_timer_ = reactor_.StartTimer(kTickSeconds, [this] { Tick(); });
  if (mosquitto_socket(mosq_) < 0) return;
  AfterIo(mosquitto_loop_misc(mosq_));
}

void MqttSession::Lost(const std::string& why) {
  Unwatch();
  const bool was_connected = connected_;
  connected_ = false;
  // Each member's count mirrors its entries in in_flight_, so both are emptied together.
  members_.ForEach([](MemberId, SessionMembers::Entry& entry) {
    entry.member.outbox->SetConnected(false);
    entry.in_flight = 0;
  });
  const std::size_t unacknowledged = in_flight_.size();
  in_flight_.clear();
  // Nothing more goes out for them until the broker is back.
  EndAllDrains();
  if (finishing_) return;
  // The attempt failed before the broker accepted it; a refusal noted by OnConnect says more than
  // the closed socket.
  if (!was_connected) {
    ScheduleReconnect(refusal_.empty() ? "no connection to the broker at " +
                                             Where() + ": " + why
                                       : refusal_);
    return;
  }
  std::string words = "lost the broker at " + Where() + ": " + why;
  if (unacknowledged > 0) {
    words += " (" + std::to_string(unacknowledged) +
             " messages it had not yet acknowledged may not have reached it)";
  }
  log_(words);
  last_failure_.clear();
  // A broker ends the session of a client when another connects with the
  // same client id, and may say nothing of it. Two such clients would take
  // the session from each other every second: a broker that keeps closing
  // young connections is asked again only every 30 s.
  const auto lasted = std::chrono::steady_clock::now() - connected_at_;
  // The first short connection raises the count to 1 and is retried with back-off; a second in a
  // row makes 2 and brings the long wait below; one that lasted kSteadySeconds sets it back to 0.
  if (lasted < std::chrono::seconds(kSteadySeconds)) {
    ++short_lived_;
  } else {
    short_lived_ = 0;
  }
  if (taken_over_ || short_lived_ >= 2) {
    const std::string id = client_id_;
    log_(std::string(taken_over_ ? "the broker gave the session"
                                 : "the broker closed the connection soon "
                                   "after accepting it, " +
                                       std::to_string(short_lived_) +
                                       " times in a row: it does so when "
                                       "another client takes the session") +
         " of client id " + Quoted(id) +
         "; another gateway or program with the same client_id? Trying "
         "again only every " +
         std::to_string(static_cast<int>(Backoff::kLongestSeconds)) + " s");
    taken_over_ = false;
    last_failure_ = "taken";
    reconnect_timer_ =
        reactor_.StartTimer(Backoff::kLongestSeconds, [this] { Connect(); });
    return;
  }
  ScheduleReconnect("no connection to the broker at " + Where() + ": " + why);
}

void MqttSession::ScheduleReconnect(const std::string& why) {
  // One attempt at a time: a loss reported twice keeps the first timer.
  if (reconnect_timer_ != 0 || finishing_) return;
  const double wait = backoff_.Next();
  // The same reason again and again is said once.
  if (why != last_failure_) {
    log_(why + "; trying again with back-off (up to every " +
         std::to_string(static_cast<int>(Backoff::kLongestSeconds)) + " s)");
    last_failure_ = why;
  }
  reconnect_timer_ = reactor_.StartTimer(wait, [this] { Connect(); });
}

void MqttSession::Flush() {
  if (!connected_ || mosq_ == nullptr) return;
  OutMessage next;
  MemberId from = 0;
  // Take comes last, since it removes the message from its outbox: tested earlier, a full window
  // would lose one. When libmosquitto holds unsent bytes, the loop stops and POLLOUT brings
  // AfterIo back here; when kMaxInFlight is reached, the next acknowledgement does.
  while (!mosquitto_want_write(mosq_) &&
         static_cast<int>(in_flight_.size()) < kMaxInFlight &&
         members_.Take(next, from)) {
    SessionMembers::Entry& entry = *members_.Find(from);
    // The outbox counts its drops in total. With 12 dropped and 5 reported before, the log names
    // 7, and 12 in all.
    const uint64_t dropped = entry.member.outbox->dropped();
    if (dropped != entry.dropped_reported) {
      entry.member.log(
          "while the broker was away, " +
          std::to_string(dropped - entry.dropped_reported) +
          " link events or replies were dropped to keep the newest " +
          std::to_string(kMaxQueued) + " (" + std::to_string(dropped) +
          " in all)");
      entry.dropped_reported = dropped;
    }
    Publish(next, from);
    CheckDrain(from);
    if (!connected_ || mosquitto_socket(mosq_) < 0) break;
  }
  if (watch_ != 0) Watch();
}

void MqttSession::Publish(const OutMessage& m, MemberId from) {
  mosquitto_property* properties = nullptr;
  if (!m.correlation.empty()) {
    mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                  m.correlation.data(),
                                  static_cast<uint16_t>(m.correlation.size()));
  }
  int mid = 0;
  const int rc = mosquitto_publish_v5(
      mosq_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
      m.payload.data(), m.qos, m.retain, properties);
  mosquitto_property_free_all(&properties);
  if (rc == MOSQ_ERR_SUCCESS) {
    // The broker does not acknowledge QoS 0, so such a message takes no place in the window.
    if (m.qos > 0) {
      in_flight_[mid] = {m.topic, from};
      ++members_.Find(from)->in_flight;
    }
    return;
  }
  // The message went nowhere (no connection, or a failed write of the
  // socket or its TLS), though the socket may not show it yet: the
  // connection counts as lost, so that no drain ends as delivered and the
  // farewells stay; the retained values go again after the next one.
  if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST ||
      rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_TLS) {
    Lost("cannot publish on " + m.topic + ": " + ErrorText(rc));
    return;
  }
  // Another error, such as a packet too large for the broker, costs only this message; the
  // connection stays.
  log_("cannot publish on " + m.topic + ": " + ErrorText(rc));
}

// done runs once: when the queues, the acknowledgements and the disconnection are through, or when
// the seconds are over. With no socket open it runs before Finish returns.
void MqttSession::Finish(double seconds, std::function<void()> done) {
  // From here on a lost connection is not tried again.
  finishing_ = true;
  finished_ = std::move(done);
  if (reconnect_timer_ != 0) reactor_.CancelTimer(reconnect_timer_);
  reconnect_timer_ = 0;
  finish_timer_ = reactor_.StartTimer(seconds, [this] {
    finish_timer_ = 0;
    EndFinish();
  });
  CheckFinish();
}

// Called after each step of I/O, it goes as far as the state allows: first the queued messages and
// open acknowledgements, then one DISCONNECT, then the end. A connection still being set up skips
// the first stage.
void MqttSession::CheckFinish() {
  if (!finished_) return;
  if (connected_ && (!members_.idle() || !in_flight_.empty() ||
                     mosquitto_want_write(mosq_))) {
    Flush();
    return;
  }
  if (mosquitto_socket(mosq_) >= 0 && !disconnect_sent_) {
    disconnect_sent_ = true;
    mosquitto_disconnect_v5(mosq_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    Watch();
  }
  // The disconnection goes out whole before the end.
  if (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_)) return;
  EndFinish();
}

void MqttSession::EndFinish() {
  if (!finished_) return;
  if (finish_timer_ != 0) reactor_.CancelTimer(finish_timer_);
  finish_timer_ = 0;
  Unwatch();
  // finished_ is emptied before the call, so that done cannot run twice; a moved-from function
  // need not be empty, hence the explicit nullptr. Nothing here touches the session after done.
  const std::function<void()> done = std::move(finished_);
  finished_ = nullptr;
  done();
}

void MqttSession::OnConnect(mosquitto*, void* self, int rc, int,
                            const mosquitto_property*) {
  auto& s = *static_cast<MqttSession*>(self);
  if (rc != 0) {
    // Only noted here: Lost logs it when the connection goes down.
    s.refusal_ = "the broker at " + s.Where() +
                 " refused the connection: " + mosquitto_reason_string(rc);
    if (rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD ||
        rc == MQTT_RC_NOT_AUTHORIZED) {
      s.refusal_ += " (check username and password in the configuration)";
    }
    return;
  }
  // Set before the loop: QueueFarewells, run through on_connected, copies it into the new farewell
  // box.
  s.connected_ = true;
  s.connected_at_ = std::chrono::steady_clock::now();
  s.backoff_.Reset();
  s.last_failure_.clear();
  s.log_("connected to the broker at " + s.Where());
  s.members_.ForEach([&s](MemberId id, SessionMembers::Entry& entry) {
    entry.member.outbox->SetConnected(true);
    s.Subscribe(entry.member.subscriptions);
    if (entry.member.on_connected) entry.member.on_connected();
    s.members_.Ready(id);
  });
  s.Flush();
}

void MqttSession::OnDisconnect(mosquitto*, void* self, int rc,
                               const mosquitto_property* props) {
  auto& s = *static_cast<MqttSession*>(self);
  if (rc == MOSQ_ERR_SUCCESS) {
    s.Lost("the connection closed");
    return;
  }
  // An MQTT 5 DISCONNECT from the broker carries a reason code, and may
  // carry a reason string.
  std::string why;
  // From 128 up rc is an MQTT 5 reason code, below that an error of libmosquitto. 142, session
  // taken over, goes this way and also sets taken_over_, which Lost reads to choose the long wait.
  if (rc >= 128) {
    why = std::string("the broker ended the session: ") +
          mosquitto_reason_string(rc) + " (reason code " + std::to_string(rc) +
          ")";
  } else if (rc == MOSQ_ERR_CONN_LOST) {
    why = "the broker or the network closed the connection without a reason";
  } else {
    why = ErrorText(rc);
  }
  char* reason = nullptr;
  if (props != nullptr &&
      mosquitto_property_read_string(props, MQTT_PROP_REASON_STRING, &reason,
                                     false) != nullptr &&
      reason != nullptr) {
    why += ": " + Quoted(reason);
    std::free(reason);
  }
  s.taken_over_ = rc == MQTT_RC_SESSION_TAKEN_OVER;
  s.Lost(why);
}

void MqttSession::OnPublish(mosquitto*, void* self, int mid, int reason,
                            const mosquitto_property*) {
  auto& s = *static_cast<MqttSession*>(self);
  const auto it = s.in_flight_.find(mid);
  // Messages of QoS 0 have no entry, nor have those of a connection that Lost has already closed
  // out.
  if (it == s.in_flight_.end()) return;
  SessionMembers::Entry* entry = s.members_.Find(it->second.second);
  if (reason >= 128) {
    const std::string words =
        "the broker refused a message on " + it->second.first + ": " +
        mosquitto_reason_string(reason) +
        " (check the gateway user's rights in the broker's ACL)";
    if (entry != nullptr && entry->member.log) {
      entry->member.log(words);
    } else {
      s.log_(words);
    }
  }
  const MemberId from = it->second.second;
  // A refused farewell stays in farewells_ and is tried again on the next connection.
  if (from == s.farewell_member_ && reason < 128) {
    s.farewells_.erase(it->second.first);
  }
  s.in_flight_.erase(it);
  if (entry != nullptr) {
    --entry->in_flight;
    s.CheckDrain(from);
  }
  s.Flush();
}

void MqttSession::OnMessage(mosquitto*, void* self, const mosquitto_message* m,
                            const mosquitto_property* props) {
  auto& s = *static_cast<MqttSession*>(self);
  if (m->topic == nullptr) return;
  // A message for a member that has left, delivered before the broker
  // took the unsubscription, goes nowhere.
  SessionMembers::Entry* entry = s.members_.Route(m->topic);
  if (entry == nullptr || !entry->member.on_message) return;
  // Topic, payload and properties are copied, since libmosquitto's message lasts only as long as
  // the callback.
  IncomingMessage in;
  in.topic = m->topic;
  if (m->payload != nullptr && m->payloadlen > 0) {
    in.payload.assign(static_cast<const char*>(m->payload),
                      static_cast<std::size_t>(m->payloadlen));
  }
  char* response = nullptr;
  if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &response,
                                     false) != nullptr &&
      response != nullptr) {
    in.response_topic = response;
    std::free(response);
  }
  void* correlation = nullptr;
  uint16_t length = 0;
  if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA,
                                     &correlation, &length, false) != nullptr &&
      correlation != nullptr) {
    in.correlation.assign(static_cast<const char*>(correlation), length);
    std::free(correlation);
  }
  entry->member.on_message(in);
}

}  // namespace kolvar::gateway
