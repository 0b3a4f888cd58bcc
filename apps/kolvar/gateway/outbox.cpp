/*
 * Queueing and connection changes both end in Trim; Take hands out one message per call.
 */
#include "gateway/outbox.h"

namespace kolvar::gateway {

void Outbox::SetConnected(bool connected) {
  connected_ = connected;
  Trim();
}

void Outbox::Queue(OutMessage message) {
  queue_.push_back(std::move(message));
  Trim();
}

void Outbox::Trim() {
  if (connected_) return;
  while (queue_.size() > max_queued_) {
    queue_.pop_front();
    ++dropped_;
  }
}

std::optional<OutMessage> Outbox::Take() {
  std::optional<OutMessage> next;
  if (state_) {
    // Swapping leaves state_ empty; a moved-from optional would still hold a value and be taken
    // again.
    next.swap(state_);
  } else if (!queue_.empty()) {
    next = std::move(queue_.front());
    queue_.pop_front();
  } else if (reading_) {
    next.swap(reading_);
  }
  return next;
}

}  // namespace kolvar::gateway
