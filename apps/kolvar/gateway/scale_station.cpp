/*
 * Runs one scale between its link, the loop's MQTT session and an optional observer. Start joins
 * the session and brings the parts up, trying again on a timer; the keeper then looks after the
 * link, and its changes and the control's events go out through SetState, Queue and
 * PublishReading. Commands from broker and observer meet in Accept, wait in commands_ and run one
 * by one from RunCommands at top level. stopping_ and started_ decide what Accept takes, and
 * alive_ lets posted calls notice that the station has gone.
 */
#include "gateway/scale_station.h"

#include <chrono>
#include <stdexcept>

#include "gateway/poll_phase.h"
#include "kolvar/events.h"
#include "kolvar/kolvar.h"

namespace kolvar::gateway {
namespace {

std::string LinkWords(const ScaleSettings& s) {
  switch (s.link) {
    case LinkKind::kSerial:
      return "serial port " + s.device + " (" + s.serial_settings + ")";
    case LinkKind::kTcpClient:
      return "the scale at " + s.host + " port " + std::to_string(s.port);
    case LinkKind::kTcpServer:
      return "port " + std::to_string(s.port) + " (the scale connects)";
    case LinkKind::kSimulated: return "a simulated scale";
  }
  // Reached only by a link value that has no case above.
  return "?";
}

}  // namespace

ScaleStation::ScaleStation(const StationLoop& loop, int16_t serial_port,
                           const BrokerConfig& broker, const ScaleConfig& scale,
                           Log log, ScaleObserver* observer)
    : host_(loop.host),
      top_level_(loop.top_level),
      broker_(broker),
      config_(scale),
      topics_(ScaleTopics::For(broker.topic_prefix, scale.name)),
      log_(std::move(log)),
      scale_(loop.control_host),
      session_(loop.session),
      gateway_status_(loop.gateway_status),
      observer_(observer) {
  const ScaleSettings& s = config_.settings;
  switch (s.link) {
    case LinkKind::kSerial:
      host_.MapSerialPort(serial_port, s.device);
      scale_.UseSerial(serial_port, s.serial_settings);
      break;
    case LinkKind::kTcpClient: scale_.UseTcpClient(s.host, s.port); break;
    case LinkKind::kTcpServer: scale_.UseTcpServer(s.port); break;
    case LinkKind::kSimulated:
      // Its port opens with the station's other descriptors, in Run.
      simulated_ = std::make_unique<sim::SimulatedScale>();
      simulated_->PlaceLoad(s.load_kg);
      // Port 0 leaves the choice of a free port to the system, so several simulated scales can
      // share a machine; StartParts asks for the number once the server runs.
      simulated_port_ = std::make_unique<sim::TcpServer>(*simulated_, 0);
      break;
  }
  scale_.SetUpdates(kvAsync, s.rate);
  scale_.SetNotification(s.every_reading ? kvEveryWeight : kvChangedWeight,
                         s.every_reading ? kvEveryStatus : kvChangedStatus);
  scale_.SetOnEvent(
      [this](Scale&, const Scale::Event& event) { OnScaleEvent(event.code); });
  keeper_ = std::make_unique<LinkKeeper>(
      loop.reactor, scale_, s.mode, PollPhaseSeconds(config_.name, s.rate),
      s.reconnect,
      [this](const LinkKeeper::Change& change) { OnLinkChange(change); });
  // The callback holds a bare this and uses host_ on the caller's thread, so it may be called only
  // until ScaleGone returns. The posted part checks alive_ before it touches the station, and
  // needs only its own captures to answer when that has gone.
  if (observer_ != nullptr) {
    observer_->ScaleServing(config_.name, [this](CommandRequest request,
                                                 ScaleObserver::Reply reply) {
      // The loop outlives the station: a command that comes too late is
      // answered, not dropped.
      host_.Post([this, alive = std::weak_ptr<int>(alive_),
                  request = std::move(request),
                  reply = std::move(reply)]() mutable {
        // Taken now because the request is moved away below, and Accept needs the name for a
        // refusal.
        const std::string name = CommandName(request.kind);
        if (alive.expired()) {
          reply(
              ReplyText(ErrorReply(name, "the gateway has stopped this scale"),
                        request.id));
          return;
        }
        Accept(WaitingCommand{std::move(request), "", "", std::move(reply)},
               name);
      });
    });
  }
}

ScaleStation::~ScaleStation() {
  // No command is handed over from here on; those still waiting are
  // answered.
  if (observer_ != nullptr) observer_->ScaleGone(config_.name);
  for (const WaitingCommand& command : commands_) {
    if (command.answer) {
      command.answer(ReplyText(ErrorReply(CommandName(command.request.kind),
                                          "the gateway is stopping this scale"),
                               command.request.id));
    }
  }
  if (start_timer_ != 0) host_.CancelTimer(start_timer_);
  keeper_.reset();
  // The session holds a pointer to outbox_ and callbacks on this station, so the membership must
  // end before those members are destroyed. After a finished Stop member_ is 0 and there is
  // nothing to leave.
  if (member_ != 0) session_.Leave(member_);
}

void ScaleStation::AtTopLevel(std::function<void()> call) {
  top_level_.Post(alive_, std::move(call));
}

void ScaleStation::Start() {
  log_("serving " + LinkWords(config_.settings));
  member_ = session_.Join(SessionMember{
      &outbox_,
      {topics_.command},
      [this] { OnConnected(); },
      [this](const IncomingMessage& message) { OnMessage(message); },
      log_,
      {topics_.state, topics_.reading, topics_.gateway}});
  // The session is shared and may have connected before this station joined; the retained values
  // are then set here instead of waiting for the next connection.
  if (session_.connected()) OnConnected();
  session_.Flush(member_);
  StartParts();
}

// Runs from Start and again from its own timer until it gets through. For a link that is not
// simulated the try block does nothing, and the keeper starts on the first pass.
void ScaleStation::StartParts() {
  start_timer_ = 0;
  if (stopping_) return;
  try {
    if (simulated_port_ && !simulated_port_->running()) {
      simulated_port_->Start();
      scale_.UseTcpClient("127.0.0.1", simulated_port_->port());
    }
  } catch (const std::exception& e) {
    const std::string reason =
        std::string("the gateway cannot start this scale: ") + e.what();
    const double wait = start_backoff_.Next();
    // Back-off repeats the same reason; it is said once.
    if (reason != start_failure_) {
      log_(reason + "; trying again with back-off (up to every " +
           std::to_string(static_cast<int>(Backoff::kLongestSeconds)) + " s)");
    }
    start_failure_ = reason;
    Queue(topics_.event,
          OpenEventJson(false, reason, wait, std::chrono::system_clock::now()));
    SetState(kLinkDown);
    start_timer_ = host_.StartTimer(wait, [this] { StartParts(); });
    return;
  }
  if (!start_failure_.empty()) log_("started after all");
  start_failure_.clear();
  // Opens the gate in Accept. The link may still be down at this point, so Execute checks it again
  // for each command.
  started_ = true;
  keeper_->Start();
}

// Only the first call counts: a later one returns at once and its done is not run.
void ScaleStation::Stop(std::function<void()> done) {
  if (stopping_) return;
  stopping_ = true;
  if (start_timer_ != 0) host_.CancelTimer(start_timer_);
  start_timer_ = 0;
  keeper_->Stop();
  // No poll from now on, so that the waits under way end: a loop with more
  // polling than it can do never leaves them, and the stop below waits
  // for that.
  scale_.control().SetOpMode(kvAsync);
  // Ends a wait for the scale to connect.
  scale_.AbortListen();
  // The link closes once no wait of the control is under way.
  AtTopLevel([this, done = std::move(done)]() mutable {
    try {
      scale_.Close();
    } catch (const std::exception& e) {
      log_(std::string("closing the link: ") + e.what());
    }
    SetState(kOffline);
    session_.Drain(
        member_, kFinishSeconds,
        [this, done = std::move(done)](bool delivered) mutable {
          // No will covers a scale: its "offline" goes out
          // after it, once the broker can take it.
          std::optional<OutMessage> farewell;
          // If the drain ran out of time, "offline" may still sit in the outbox, which is no
          // longer served after Leave; a copy is handed to the session to send.
          if (!delivered) {
            farewell = OutMessage{topics_.state, kOffline, 1, true, ""};
          }
          session_.Leave(member_, std::move(farewell));
          member_ = 0;
          log_("stopped");
          // Posted rather than called, because done may destroy the station while this callback is
          // still running on it.
          AtTopLevel(std::move(done));
        });
  });
}

void ScaleStation::OnScaleEvent(int16_t code) {
  // While the keeper is opening the link, the control's events are passed over whole: no reading
  // and no link event is queued for them, and the result comes through OnLinkChange.
  if (keeper_->opening()) return;
  if (code == kEventWeight || code == kEventStatus) {
    // A reply can raise a weight and then a status event; it is published
    // once, after the reply has been processed whole.
    if (!reading_posted_) {
      reading_posted_ = true;
      // Its loop outlives it: the call is dropped once it has gone.
      host_.Post([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        reading_posted_ = false;
        PublishReading();
      });
    }
    return;
  }
  // Queued before the keeper hears of it, so that the cause stands ahead of any "link down" event
  // that the keeper's reaction brings.
  Queue(topics_.event, LinkEventJson(code, std::chrono::system_clock::now()));
  keeper_->OnEvent(code);
}

void ScaleStation::OnLinkChange(const LinkKeeper::Change& change) {
  const auto now = std::chrono::system_clock::now();
  if (change.open) {
    log_("link open to " + LinkWords(config_.settings));
    // Forgets the reason, so that the same failure is logged again after a link that worked: two
    // failures in a row with one reason give one log line, but failure, open, failure gives two.
    last_link_failure_.clear();
    Queue(topics_.event, OpenEventJson(true, "", 0, now));
    SetState(kOnline);
    return;
  }
  std::string words = "link down: " + change.reason;
  // A wait of 0 promises no retry in the log. The cast cuts the fraction off, so 4.7 reads "4 s"
  // there, while the event below carries 4.7.
  if (change.retry_seconds > 0) {
    words += "; opening it again in " +
             std::to_string(static_cast<int>(change.retry_seconds)) + " s";
  }
  // Back-off repeats the same reason; it is said once.
  if (change.reason != last_link_failure_) log_(words);
  last_link_failure_ = change.reason;
  Queue(topics_.event,
        OpenEventJson(false, change.reason, change.retry_seconds, now));
  SetState(kLinkDown);
}

void ScaleStation::OnConnected() {
  // The broker may have lost the retained values (a restart without
  // persistence): they go again.
  outbox_.SetState(OutMessage{topics_.state, state_, 1, true, ""});
  // Where to learn whether the state still holds: the status of this
  // session, which its last will sets to "offline".
  outbox_.Queue(OutMessage{topics_.gateway, gateway_status_, 1, true, ""});
  if (!last_reading_.empty()) {
    outbox_.SetReading(OutMessage{topics_.reading, last_reading_,
                                  broker_.reading_qos, true, ""});
  }
}

void ScaleStation::SetState(const char* state) {
  // Keeps the pointer, not a copy, so callers must pass text that outlives the station, such as
  // the k... constants. OnConnected sends it again after each connection.
  state_ = state;
  if (observer_ != nullptr) observer_->ScaleState(config_.name, state);
  outbox_.SetState(OutMessage{topics_.state, state, 1, true, ""});
  session_.Flush(member_);
}

void ScaleStation::Queue(const std::string& topic, const Json& payload) {
  std::string text = Dump(payload);
  if (observer_ != nullptr && topic == topics_.event) {
    observer_->ScaleEvent(config_.name, text);
  }
  outbox_.Queue(OutMessage{topic, std::move(text), 1, false, ""});
  session_.Flush(member_);
}

void ScaleStation::PublishReading() {
  const Reading reading = scale_.LastReading();
  if (reading.text.empty()) return;  // no weight reply yet
  // Overwrites last_reading_, which OnConnected repeats. The sequence starts at 1 and moves only
  // for readings that get this far, so an empty one leaves no gap.
  WriteReadingJson(last_reading_, reading, ++sequence_);
  if (observer_ != nullptr) {
    observer_->ScaleReading(config_.name, last_reading_);
  }
  outbox_.SetReading(OutMessage{topics_.reading, last_reading_,
                                broker_.reading_qos, true, ""});
  session_.Flush(member_);
}

void ScaleStation::OnMessage(const IncomingMessage& message) {
  if (message.topic != topics_.command) return;
  // refuse holds this by reference. A response topic that is not allowed is therefore refused on
  // the default reply topic, while a bad payload, judged after the topic was taken over, is
  // refused where the sender asked.
  std::string reply_topic = topics_.reply;
  const CommandParse parse = ParseCommand(message.payload);
  const std::string name =
      parse.request ? CommandName(parse.request->kind) : "";
  const auto refuse = [&](const std::string& error) {
    Reply(reply_topic, message.correlation, nullptr, parse.id,
          ErrorReply(name, error));
  };
  if (message.response_topic &&
      !topics_.IsReplyTopic(*message.response_topic)) {
    refuse("the response topic " + Quoted(*message.response_topic) +
           " is not " + topics_.reply +
           " or below it; the gateway answers only there");
    return;
  }
  if (message.response_topic) reply_topic = *message.response_topic;
  if (!parse.request) {
    refuse(parse.problem);
    return;
  }
  Accept(
      WaitingCommand{*parse.request, reply_topic, message.correlation, nullptr},
      name);
}

void ScaleStation::Accept(WaitingCommand command, const std::string& name) {
  // Reads command by reference, so it must not be used after the move into commands_ below.
  const auto refuse = [&](const std::string& error) {
    Reply(command, command.request.id, ErrorReply(name, error));
  };
  if (stopping_) {
    refuse("the gateway is stopping this scale");
    return;
  }
  if (!started_) {
    refuse((start_failure_.empty() ? "the scale is starting" : start_failure_) +
           "; it tries again (see " + topics_.event + ")");
    return;
  }
  // With 16 waiting, the next is refused. The command being executed has already left the queue
  // and takes none of the 16 places.
  if (commands_.size() >= kMaxWaitingCommands) {
    refuse("busy: " + std::to_string(commands_.size()) +
           " commands are waiting for this scale; try again later");
    return;
  }
  commands_.push_back(std::move(command));
  // Commands run only between the controls' waits, never inside one.
  if (!commands_posted_) {
    commands_posted_ = true;
    AtTopLevel([this] { RunCommands(); });
  }
}

void ScaleStation::RunCommands() {
  // Cleared before the loop: if Execute threw with the flag still set, Accept would never post
  // another run. A command accepted during the loop may be run by it, and the extra call then
  // finds the queue empty.
  commands_posted_ = false;
  while (!commands_.empty()) {
    const WaitingCommand command = std::move(commands_.front());
    commands_.pop_front();
    // Tested for each command, since Stop can be called while an earlier one waits for the scale;
    // the rest are then refused instead of run.
    if (stopping_) {
      Reply(command, command.request.id,
            ErrorReply(CommandName(command.request.kind),
                       "the gateway is stopping this scale"));
      continue;
    }
    Execute(command);
  }
}

void ScaleStation::Execute(const WaitingCommand& c) {
  const CommandRequest& r = c.request;
  // The link can drop between Accept and this moment.
  if (!scale_.IsOpen()) {
    Reply(c, r.id,
          ErrorReply(CommandName(r.kind),
                     "the link to the scale is not open (see " + topics_.state +
                         " and " + topics_.event + ")"));
    return;
  }
  Json reply;
  switch (r.kind) {
    case CommandKind::kZero: reply = StatusReply(r, scale_.Zero()); break;
    case CommandKind::kTare: reply = StatusReply(r, scale_.Tare()); break;
    case CommandKind::kUnits:
      reply = StatusReply(r, scale_.ChangeUnits());
      break;
    case CommandKind::kWeigh: {
      reply = WeighReply(r, scale_.Weigh(r.resolution));
      break;
    }
  }
  Reply(c, r.id, reply);
}

void ScaleStation::Reply(const WaitingCommand& command, const std::string& id,
                         const Json& reply) {
  Reply(command.reply_topic, command.correlation, command.answer, id, reply);
}

void ScaleStation::Reply(const std::string& topic,
                         const std::string& correlation,
                         const ScaleObserver::Reply& answer,
                         const std::string& id, const Json& reply) {
  if (answer) {
    answer(ReplyText(reply, id));
    return;
  }
  outbox_.Queue(OutMessage{topic, ReplyText(reply, id), 1, false, correlation});
  session_.Flush(member_);
}

}  // namespace kolvar::gateway
