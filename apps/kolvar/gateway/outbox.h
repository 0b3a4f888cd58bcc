// What one scale has yet to publish through its loop's MQTT session. The
// state and the reading are retained values, so only the latest of each
// waits. Link events, command replies and the scale's gateway topic wait
// in a queue: while the broker is connected every one waits its turn,
// since each reply answers a command the broker delivered; while it is
// away the queue keeps only its newest messages, dropping (and counting)
// the oldest.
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
  // max_queued bounds the queue while the broker is away.
  explicit Outbox(std::size_t max_queued) : max_queued_(max_queued) {}

  // Going away trims the queue to its bound.
  void SetConnected(bool connected);

  void SetState(OutMessage message) { state_ = std::move(message); }
  void SetReading(OutMessage message) { reading_ = std::move(message); }
  void Queue(OutMessage message);

  // The state first, so a consumer learns that a scale is online before its
  // readings, then the queue in order, then the reading.
  std::optional<OutMessage> Take();
  bool empty() const { return !state_ && !reading_ && queue_.empty(); }
  // Queued messages dropped so far, while the broker was away, to keep
  // within the bound.
  uint64_t dropped() const { return dropped_; }

 private:
  void Trim();

  std::size_t max_queued_;
  bool connected_ = false;
  std::optional<OutMessage> state_;
  std::optional<OutMessage> reading_;
  std::deque<OutMessage> queue_;
  uint64_t dropped_ = 0;
};

}  // namespace kolvar::gateway
