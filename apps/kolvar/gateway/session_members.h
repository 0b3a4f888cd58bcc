// The stations that share one MQTT session, and the two things the session
// asks of them at every message: whose is this incoming topic (a map, so a
// loop of ten thousand scales pays no scan), and whose outbox goes next.
// Outboxes with something to send wait in a ring, each taking one message a
// turn, so a scale with a long queue never holds another's reading back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/outbox.h"

namespace kolvar::gateway {

struct IncomingMessage {
  std::string topic;
  std::string payload;
  // MQTT 5 request properties, when the sender set them.
  std::optional<std::string> response_topic;
  std::string correlation;
};

struct SessionMember {
  // Outlives the membership.
  Outbox* outbox = nullptr;
  // Topics taken while a member; each is this member's alone.
  std::vector<std::string> subscriptions;
  // After each connection: the time to set the retained values again.
  std::function<void()> on_connected;
  std::function<void(const IncomingMessage&)> on_message;
  // Says what concerns this member only (its dropped messages).
  std::function<void(const std::string&)> log;
  // The retained topics it publishes: a farewell that an earlier member
  // left on one of them is its own to replace.
  std::vector<std::string> retained;
};

class SessionMembers {
 public:
  using Id = uint64_t;

  struct Entry {
    SessionMember member;
    // Its messages that the broker has yet to acknowledge.
    int in_flight = 0;
    uint64_t dropped_reported = 0;
    bool in_ring = false;
  };

  // Its subscriptions route to it from now on; a topic another member
  // already takes stays that member's.
  Id Add(SessionMember member) {
    const Id id = ++last_id_;
    for (const std::string& topic : member.subscriptions) {
      routes_.emplace(topic, id);
    }
    entries_.emplace(id, Entry{std::move(member)});
    return id;
  }

  void Remove(Id id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    for (const std::string& topic : it->second.member.subscriptions) {
      const auto route = routes_.find(topic);
      if (route != routes_.end() && route->second == id) routes_.erase(route);
    }
    // Its place in the ring is skipped when it comes round.
    entries_.erase(it);
  }

  Entry* Find(Id id) {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
  }

  // The member that takes messages on that topic, or none.
  Entry* Route(std::string_view topic) {
    const auto it = routes_.find(topic);
    return it == routes_.end() ? nullptr : Find(it->second);
  }

  // Its outbox has something: it waits its turn.
  void Ready(Id id) {
    Entry* entry = Find(id);
    if (entry == nullptr || entry->in_ring) return;
    entry->in_ring = true;
    ring_.push_back(id);
  }

  // The next message, from the member whose turn it is; that member goes
  // to the back of the ring while it has more. False when none waits.
  bool Take(OutMessage& message, Id& from) {
    while (!ring_.empty()) {
      const Id id = ring_.front();
      ring_.pop_front();
      Entry* entry = Find(id);
      if (entry == nullptr) continue;
      std::optional<OutMessage> next = entry->member.outbox->Take();
      if (!next) {
        entry->in_ring = false;
        continue;
      }
      if (entry->member.outbox->empty()) {
        entry->in_ring = false;
      } else {
        ring_.push_back(id);
      }
      message = std::move(*next);
      from = id;
      return true;
    }
    return false;
  }

  // No outbox has anything to send.
  bool idle() const { return ring_.empty(); }
  std::size_t size() const { return entries_.size(); }

  template <typename F>
  void ForEach(F&& f) {
    for (auto& [id, entry] : entries_) f(id, entry);
  }

 private:
  Id last_id_ = 0;
  std::map<Id, Entry> entries_;
  std::map<std::string, Id, std::less<>> routes_;
  std::deque<Id> ring_;
};

}  // namespace kolvar::gateway
