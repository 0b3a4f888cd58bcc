/*
 * Wraps libmosquitto so that a test can make its calls in sequence although the network runs on
 * another thread. The callbacks record connection answers, grants, acknowledgements and messages
 * under mutex_ and signal changed_; the calling methods wait on that until what they need is there
 * or a deadline passes. Nothing recorded is removed, so an event that arrives before its waiter is
 * still found. Callers use Count as a mark to tell new messages from old.
 */
#include "test_client.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdlib>

namespace kolvar::gateway::testing {
namespace {

// The cast is needed because a duration in fractional seconds does not convert to clock ticks by
// itself; 0.5 becomes half a second from now.
std::chrono::steady_clock::time_point After(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds));
}

struct LibraryInit {
  LibraryInit() { mosquitto_lib_init(); }
};

}  // namespace

TestClient::TestClient(int port, const User& user, const std::string& id) {
  // A static local is set up once, by the first client, so the library is initialised before any
  // mosquitto_new.
  static LibraryInit init;
  // The true asks for a clean session. The library hands this back as self in every callback, so
  // the object must stay at its address.
  mosq_ = mosquitto_new(id.c_str(), true, this);
  // Has to be set before connecting; reason codes and the response topic and correlation
  // properties exist only in MQTT 5.
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_username_pw_set(mosq_, user.name, user.password);
  // All callbacks are set before the network thread starts, so none can miss an event. They run on
  // that thread, hence the lock in each.
  mosquitto_connect_v5_callback_set(mosq_, [](mosquitto*, void* self, int rc,
                                              int, const mosquitto_property*) {
    auto& c = *static_cast<TestClient*>(self);
    std::lock_guard lock(c.mutex_);
    c.connack_ = rc;
    c.changed_.notify_all();
  });
  mosquitto_subscribe_v5_callback_set(
      mosq_, [](mosquitto*, void* self, int, int count, const int* granted,
                const mosquitto_property*) {
        auto& c = *static_cast<TestClient*>(self);
        std::lock_guard lock(c.mutex_);
        // One entry arrives for each filter asked for. Subscribe sends a single filter, so it
        // waits for the list to grow by one.
        for (int i = 0; i < count; ++i) c.granted_.push_back(granted[i]);
        c.changed_.notify_all();
      });
  mosquitto_publish_v5_callback_set(
      mosq_, [](mosquitto*, void* self, int mid, int reason,
                const mosquitto_property*) {
        auto& c = *static_cast<TestClient*>(self);
        std::lock_guard lock(c.mutex_);
        c.acks_.emplace_back(mid, reason);
        c.changed_.notify_all();
      });
  mosquitto_message_v5_callback_set(
      mosq_, [](mosquitto*, void* self, const mosquitto_message* m,
                const mosquitto_property* props) {
        auto& c = *static_cast<TestClient*>(self);
        // The library owns the message and frees it after the callback, so everything is copied,
        // and the lock is taken only for the push.
        Received r;
        r.topic = m->topic;
        if (m->payloadlen > 0) {
          r.payload.assign(static_cast<const char*>(m->payload),
                           static_cast<std::size_t>(m->payloadlen));
        }
        r.retained = m->retain;
        void* data = nullptr;
        uint16_t length = 0;
        // Hands back an allocated copy of the correlation data, which has to be freed here.
        if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA,
                                           &data, &length, false) &&
            data != nullptr) {
          r.correlation.assign(static_cast<const char*>(data), length);
          std::free(data);
        }
        std::lock_guard lock(c.mutex_);
        c.received_.push_back(std::move(r));
        c.changed_.notify_all();
      });
  // Success here means only that the connection request went out; the broker's answer reaches
  // connack_ through the thread started next.
  EXPECT_EQ(mosquitto_connect(mosq_, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(mosquitto_loop_start(mosq_), MOSQ_ERR_SUCCESS);
  std::unique_lock lock(mutex_);
  // connack_ starts at -1 and any answer is 0 or more, so a refusal ends the wait at once, and
  // silence leaves -1, which fails the check below.
  changed_.wait_until(lock, After(kWaitSeconds),
                      [this] { return connack_ >= 0; });
  EXPECT_EQ(connack_, 0) << user.name << " was not let in";
}

TestClient::~TestClient() {
  mosquitto_disconnect(mosq_);
  // Without force this waits for the thread to finish, which it does only after the disconnect
  // above. Once it has, no callback can touch the members, and the handle can be destroyed.
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
}

// Reports the broker's last answer to a connection request; a connection lost later does not
// change it.
bool TestClient::connected() const {
  std::lock_guard lock(mutex_);
  return connack_ == 0;
}

void TestClient::Subscribe(const std::string& filter) {
  std::size_t before = 0;
  {
    std::lock_guard lock(mutex_);
    // Counted before the request goes out, since the grant may arrive before the wait begins.
    before = granted_.size();
  }
  ASSERT_EQ(
      mosquitto_subscribe_v5(mosq_, nullptr, filter.c_str(), 1, 0, nullptr),
      MOSQ_ERR_SUCCESS);
  std::unique_lock lock(mutex_);
  ASSERT_TRUE(changed_.wait_until(lock, After(kWaitSeconds),
                                  [&] { return granted_.size() > before; }))
      << "no grant for " << filter;
}

int TestClient::Send(const std::string& topic, const std::string& payload,
                     const std::string& response_topic,
                     const std::string& correlation) {
  // Stays null when there is nothing to add, which the library takes as no properties.
  mosquitto_property* props = nullptr;
  if (!response_topic.empty()) {
    mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC,
                                  response_topic.c_str());
  }
  if (!correlation.empty()) {
    mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA,
                                  correlation.data(),
                                  static_cast<uint16_t>(correlation.size()));
  }
  int mid = 0;
  const int rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(),
                                      static_cast<int>(payload.size()),
                                      payload.data(), 1, false, props);
  // The library copies the properties while publishing, so they are freed here whether or not that
  // succeeded.
  mosquitto_property_free_all(&props);
  EXPECT_EQ(rc, MOSQ_ERR_SUCCESS);
  return mid;
}

// Looks through all acknowledgements kept so far before it sleeps, so one that came right after
// Send is found. Returns -1 if the deadline passes.
int TestClient::AwaitAck(int mid) {
  std::unique_lock lock(mutex_);
  int reason = -1;
  changed_.wait_until(lock, After(kWaitSeconds), [&] {
    for (const auto& [id, code] : acks_) {
      if (id == mid) {
        reason = code;
        return true;
      }
    }
    return false;
  });
  return reason;
}

int TestClient::Publish(const std::string& topic, const std::string& payload,
                        const std::string& response_topic,
                        const std::string& correlation) {
  return AwaitAck(Send(topic, payload, response_topic, correlation));
}

void TestClient::PublishBurst(const std::string& topic,
                              const std::vector<std::string>& payloads,
                              const std::string& response_topic) {
  mosquitto_property* props = nullptr;
  mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC,
                                response_topic.c_str());
  for (const std::string& payload : payloads) {
    // One property list serves every message, because each call copies it. No message id is asked
    // for, as nothing waits for these.
    EXPECT_EQ(mosquitto_publish_v5(mosq_, nullptr, topic.c_str(),
                                   static_cast<int>(payload.size()),
                                   payload.data(), 0, false, props),
              MOSQ_ERR_SUCCESS);
  }
  mosquitto_property_free_all(&props);
}

std::size_t TestClient::Count() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

// Checks the messages already held before it waits: with from 3 and five held, it tries 3 and 4 at
// once. accept runs with mutex_ held, so it must not call this client's methods, which would
// deadlock.
std::optional<Received> TestClient::WaitFor(
    const std::function<bool(const Received&)>& accept, std::size_t from,
    double seconds) const {
  std::unique_lock lock(mutex_);
  std::optional<Received> found;
  changed_.wait_until(lock, After(seconds), [&] {
    for (std::size_t i = from; i < received_.size(); ++i) {
      if (accept(received_[i])) {
        found = received_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<Received> TestClient::Messages() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can go through it while the network thread adds more.
  return received_;
}

std::function<bool(const Received&)> Is(std::string topic,
                                        std::string payload) {
  // Captured by value, since the function outlives the arguments it was made from.
  return [topic, payload](const Received& r) {
    return r.topic == topic && r.payload == payload;
  };
}

std::function<bool(const Received&)> On(std::string topic) {
  return [topic](const Received& r) { return r.topic == topic; };
}

}  // namespace kolvar::gateway::testing
