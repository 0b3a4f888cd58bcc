// What one scale's MQTT session has yet to publish, bounded: the state and
// the reading are retained values, so only the latest of each waits; link
// events and command replies wait in a queue of fixed length that drops its
// oldest message when full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kolvar::gateway {

struct OutMessage {
  std::string topic;
  std::string payload;
  int qos = 0;
  bool retain = false;
  // MQTT 5 correlation data of the request a reply answers.
  std::string correlation;
};

class Outbox {
 public:
  explicit Outbox(std::size_t max_queued) : max_queued_(max_queued) {}

  void SetState(OutMessage message) { state_ = std::move(message); }
  void SetReading(OutMessage message) { reading_ = std::move(message); }
  void Queue(OutMessage message);

  // The state first, so a consumer learns that a scale is online before its
  // readings, then the queue in order, then the reading.
  std::optional<OutMessage> Take();
  bool empty() const { return !state_ && !reading_ && queue_.empty(); }
  // Queued messages dropped so far to keep within the bound.
  uint64_t dropped() const { return dropped_; }

 private:
  std::size_t max_queued_;
  std::optional<OutMessage> state_;
  std::optional<OutMessage> reading_;
  std::deque<OutMessage> queue_;
  uint64_t dropped_ = 0;
};

}  // namespace kolvar::gateway
