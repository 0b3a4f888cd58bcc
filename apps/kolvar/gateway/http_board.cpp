/*
 * Keeps the latest state of each configured scale and passes changes on to the open event streams,
 * all under one mutex. SetScales must name a scale before its callbacks count, since news of an
 * unknown name is dropped. The callbacks change the entry first and then call Broadcast, so a
 * snapshot built later under the lock includes whatever a stream missed. A client's side calls
 * Open, then Next again and again, then Close to free its place.
 */
#include "gateway/http_board.h"

#include "gateway/messages.h"

namespace kolvar::gateway {
namespace {

// A server-sent event; its data is one line of JSON.
std::string EventMessage(const std::string& type, const std::string& data) {
  // The blank line ends the event, which lets Next join several into one text. A line break inside
  // data would break the event up.
  return "event: " + type + "\ndata: " + data + "\n\n";
}

std::string Now() { return UtcTimeText(std::chrono::system_clock::now()); }

}  // namespace

std::string LinkSummary(const ScaleSettings& s) {
  // There is no default case, so that a compiler can warn when a new LinkKind is not handled here.
  switch (s.link) {
    case LinkKind::kSerial: return "serial " + s.device;
    case LinkKind::kTcpClient:
      return "tcp-client " + s.host + ":" + std::to_string(s.port);
    case LinkKind::kTcpServer:
      return "tcp-server port " + std::to_string(s.port);
    case LinkKind::kSimulated: return "simulated";
  }
  return "?";
}

// The caller holds mutex_. The message is built once and copied into each queue that has room.
template <typename MakeData>
void ScaleBoard::Broadcast(const std::string& type, MakeData make_data) {
  if (streams_.empty()) return;
  const std::string message = EventMessage(type, make_data());
  for (const auto& stream : streams_) {
    if (stream->fell_behind) continue;
    // With 256 messages waiting, the next one empties the queue and marks the stream. Later
    // messages then pass it by until Next clears the mark and sends a snapshot.
    if (stream->messages.size() >= kMaxQueuedMessages) {
      stream->fell_behind = true;
      stream->messages.clear();
      continue;
    }
    stream->messages.push_back(message);
  }
  // The streams share one condition variable, so all waiters wake and each checks its own stream.
  news_.notify_all();
}

void ScaleBoard::SetScales(const std::vector<ScaleConfig>& scales) {
  std::lock_guard lock(mutex_);
  std::map<std::string, Entry> next;
  for (const ScaleConfig& scale : scales) {
    auto it = scales_.find(scale.name);
    // A scale that stays keeps its state, last reading, counters and submit; only its link text is
    // made anew. If a name comes twice, emplace keeps the first.
    Entry entry = it == scales_.end() ? Entry{} : std::move(it->second);
    entry.link = LinkSummary(scale.settings);
    next.emplace(scale.name, std::move(entry));
  }
  // The new map must be in place before the broadcast, because SnapshotMessage reads scales_.
  scales_ = std::move(next);
  Broadcast("snapshot", [this] { return SnapshotMessage(); });
}

std::string ScaleBoard::EntryJson(const std::string& name,
                                  const Entry& e) const {
  Json fields = {{"name", name},
                 {"link", e.link},
                 {"state", e.state},
                 {"serving", static_cast<bool>(e.submit)},
                 {"counters",
                  {{"readings", e.readings},
                   {"link_events", e.link_events},
                   {"commands", e.commands}}}};
  // The reading and the event go in as published, byte for byte.
  std::string text = Dump(fields);
  // Takes off the closing brace so that two more members can follow. Their texts are not parsed
  // here, so each must already be valid JSON on one line; an empty one becomes null.
  text.pop_back();
  text += ",\"reading\":" + (e.reading.empty() ? "null" : e.reading);
  text += ",\"last_event\":" + (e.last_event.empty() ? "null" : e.last_event);
  text += "}";
  return text;
}

std::string ScaleBoard::SnapshotMessage() const {
  std::string text = "{\"time\":\"" + Now() + "\",\"scales\":[";
  bool first = true;
  for (const auto& [name, entry] : scales_) {
    if (!first) text += ",";
    first = false;
    text += EntryJson(name, entry);
  }
  return text + "]}";
}

std::string ScaleBoard::ScalesJson() const {
  // The mutex is not recursive: the public methods take it, and the private helpers rely on it
  // being held.
  std::lock_guard lock(mutex_);
  return SnapshotMessage();
}

std::optional<std::string> ScaleBoard::ScaleJson(
    const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = scales_.find(name);
  if (it == scales_.end()) return std::nullopt;
  return EntryJson(name, it->second);
}

std::vector<std::string> ScaleBoard::Names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, entry] : scales_) names.push_back(name);
  return names;
}

ScaleBoard::Submitted ScaleBoard::SendCommand(const std::string& name,
                                              CommandRequest request,
                                              Reply reply) {
  std::lock_guard lock(mutex_);
  const auto it = scales_.find(name);
  if (it == scales_.end()) return Submitted::kNoSuchScale;
  // This is the answer between SetScales and ScaleServing, and again after ScaleGone. Refused
  // commands are not counted.
  if (!it->second.submit) return Submitted::kNotServing;
  ++it->second.commands;
  // Only posts to the scale's loop: quick under the lock, and the scale
  // cannot go (ScaleGone takes the lock) while it runs.
  it->second.submit(std::move(request), std::move(reply));
  return Submitted::kYes;
}

std::shared_ptr<ScaleBoard::Stream> ScaleBoard::Open() {
  std::lock_guard lock(mutex_);
  if (streams_.size() >= kMaxStreams) return nullptr;
  auto stream = std::make_shared<Stream>();
  // The snapshot is queued and the stream added under one lock, so no change can fall between the
  // two.
  stream->messages.push_back(EventMessage("snapshot", SnapshotMessage()));
  streams_.insert(stream);
  return stream;
}

void ScaleBoard::Close(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  stream->closed = true;
  streams_.erase(stream);
}

// The caller must keep its shared_ptr during the call, since CloseAll drops the board's own while
// this waits.
std::optional<std::string> ScaleBoard::Next(Stream& stream,
                                            std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  news_.wait_for(lock, wait, [&] {
    return stream.closed || stream.fell_behind || !stream.messages.empty();
  });
  // Closing comes first: messages still queued are then not delivered. A wait that times out falls
  // through to the end and returns "".
  if (stream.closed) return std::nullopt;
  if (stream.fell_behind) {
    stream.fell_behind = false;
    stream.messages.clear();
    return EventMessage("snapshot", SnapshotMessage());
  }
  std::string out;
  for (const std::string& message : stream.messages) out += message;
  stream.messages.clear();
  return out;
}

void ScaleBoard::CloseAll() {
  std::lock_guard lock(mutex_);
  // The mark has to be set before the set is cleared, as it is what a waiting Next looks at when
  // it wakes.
  for (const auto& stream : streams_) stream->closed = true;
  streams_.clear();
  news_.notify_all();
}

void ScaleBoard::ScaleServing(const std::string& scale, Submit submit) {
  std::lock_guard lock(mutex_);
  const auto it = scales_.find(scale);
  if (it != scales_.end()) it->second.submit = std::move(submit);
}

void ScaleBoard::ScaleGone(const std::string& scale) {
  std::lock_guard lock(mutex_);
  const auto it = scales_.find(scale);
  // Once this returns, no SendCommand is inside the old submit and none can start it. The last
  // state and reading stay on the board.
  if (it != scales_.end()) it->second.submit = nullptr;
}

void ScaleBoard::ScaleState(const std::string& scale,
                            const std::string& state) {
  std::lock_guard lock(mutex_);
  const auto it = scales_.find(scale);
  // A repeated state is not news and wakes nobody, whereas ScaleReading sends each reading on,
  // even an equal one.
  if (it == scales_.end() || it->second.state == state) return;
  it->second.state = state;
  Broadcast("state", [&] {
    // Name and state go in without escaping, so neither may hold a quote, a backslash or a control
    // character.
    return "{\"scale\":\"" + scale + "\",\"state\":\"" + state +
           "\",\"time\":\"" + Now() + "\"}";
  });
}

void ScaleBoard::ScaleReading(const std::string& scale,
                              const std::string& reading) {
  std::lock_guard lock(mutex_);
  const auto it = scales_.find(scale);
  if (it == scales_.end()) return;
  it->second.reading = reading;
  ++it->second.readings;
  Broadcast("reading", [&] {
    return "{\"scale\":\"" + scale + "\",\"reading\":" + reading +
           ",\"time\":\"" + Now() + "\"}";
  });
}

void ScaleBoard::ScaleEvent(const std::string& scale,
                            const std::string& event) {
  std::lock_guard lock(mutex_);
  const auto it = scales_.find(scale);
  if (it == scales_.end()) return;
  it->second.last_event = event;
  ++it->second.link_events;
  Broadcast("link", [&] {
    return "{\"scale\":\"" + scale + "\",\"event\":" + event + ",\"time\":\"" +
           Now() + "\"}";
  });
}

}  // namespace kolvar::gateway
