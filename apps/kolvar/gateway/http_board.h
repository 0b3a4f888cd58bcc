// What the HTTP face knows of the scales: a snapshot of each, kept by the
// scales' threads through ScaleObserver, and a fan-out of their news to the
// event streams, each with a bounded queue of its own. A scale's thread
// only takes a lock and appends; a reader that falls behind loses its queue
// and gets a fresh snapshot instead, so no client holds up a scale.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/gateway_config.h"
#include "gateway/scale_observer.h"

namespace kolvar::gateway {

class ScaleBoard : public ScaleObserver {
 public:
  // Messages an event stream may have waiting; past that it is sent a new
  // snapshot in their place.
  static constexpr std::size_t kMaxQueuedMessages = 256;
  static constexpr std::size_t kMaxStreams = 32;

  // One event stream's queue.
  struct Stream {
    std::deque<std::string> messages;  // whole server-sent events
    bool fell_behind = false;
    bool closed = false;
  };

  // The configured scales: those it adds are shown before they serve,
  // those it drops leave the board.
  void SetScales(const std::vector<ScaleConfig>& scales);

  // {"time": ..., "scales": [...]}, in the order of their names.
  std::string ScalesJson() const;
  // One scale's JSON; nothing when there is no such scale.
  std::optional<std::string> ScaleJson(const std::string& name) const;
  // The names, for messages.
  std::vector<std::string> Names() const;

  enum class Submitted { kYes, kNoSuchScale, kNotServing };
  Submitted SendCommand(const std::string& name, CommandRequest request,
                        Reply reply);

  // A new stream, its first message a snapshot; null when kMaxStreams are
  // open.
  std::shared_ptr<Stream> Open();
  void Close(const std::shared_ptr<Stream>& stream);
  // The stream's next messages, joined, waiting up to `wait` for one ("":
  // none came); nothing once the stream is closed.
  std::optional<std::string> Next(Stream& stream,
                                  std::chrono::milliseconds wait);
  // Ends every open stream (before the server stops).
  void CloseAll();

  // ScaleObserver.
  void ScaleServing(const std::string& scale, Submit submit) override;
  void ScaleGone(const std::string& scale) override;
  void ScaleState(const std::string& scale, const std::string& state) override;
  void ScaleReading(const std::string& scale,
                    const std::string& reading) override;
  void ScaleEvent(const std::string& scale, const std::string& event) override;

 private:
  struct Entry {
    std::string link;  // words
    std::string state = "offline";
    std::string reading;     // JSON text, "" before the first
    std::string last_event;  // JSON text, "" before the first
    uint64_t readings = 0;
    uint64_t link_events = 0;
    uint64_t commands = 0;
    Submit submit;
  };

  // Under mutex_.
  std::string EntryJson(const std::string& name, const Entry& entry) const;
  std::string SnapshotMessage() const;
  // To every stream; make_data() builds the message's data, and runs only
  // when a stream listens (most gateways serve no page most of the time).
  template <typename MakeData>
  void Broadcast(const std::string& type, MakeData make_data);

  mutable std::mutex mutex_;
  std::condition_variable news_;
  std::map<std::string, Entry> scales_;
  std::set<std::shared_ptr<Stream>> streams_;
};

// How a scale is linked, in words: "serial /dev/ttyUSB0", "tcp-client
// 192.0.2.7:10001", "tcp-server port 10002", "simulated".
std::string LinkSummary(const ScaleSettings& settings);

}  // namespace kolvar::gateway
