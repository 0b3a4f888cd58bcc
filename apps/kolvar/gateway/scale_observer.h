// What the gateway tells of each scale as it happens, for a second face
// beside MQTT (the HTTP server), and the way back to a scale's commands.
#pragma once

#include <functional>
#include <string>

#include "gateway/commands.h"

namespace kolvar::gateway {

class ScaleObserver {
 public:
  // Called once with the reply's JSON text (ReplyText), on the scale's
  // thread.
  using Reply = std::function<void(const std::string& reply)>;
  // Hands a command to the scale, from any thread; the scale runs it as it
  // runs a command from the broker, with the same checks and answers.
  using Submit = std::function<void(CommandRequest request, Reply reply)>;

  virtual ~ScaleObserver() = default;

  // Every call comes from the scale's own thread and must not block.
  // Serving: submit is good until Gone returns.
  virtual void ScaleServing(const std::string& scale, Submit submit) = 0;
  virtual void ScaleGone(const std::string& scale) = 0;
  // "online", "link-down" or "offline".
  virtual void ScaleState(const std::string& scale,
                          const std::string& state) = 0;
  // The reading's JSON text, as published.
  virtual void ScaleReading(const std::string& scale,
                            const std::string& reading) = 0;
  // A link event's JSON text, as published.
  virtual void ScaleEvent(const std::string& scale,
                          const std::string& event) = 0;
};

}  // namespace kolvar::gateway
