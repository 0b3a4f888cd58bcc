// The control's private side: its children, the parts it composes (the
// links, the exchange, the reconnector, the reading, the trace) and the
// control's own state. Most public methods are written on it directly in
// Kolvar's own definitions; the routines declared here are those the
// control also calls itself. Only control/ includes this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kolvar/kolvar.h"
#include "kolvar/scale.h"
#include "links/link.h"
#include "links/reconnector.h"
#include "protocol/exchange.h"
#include "trace/wire_trace.h"
#include "updates/reading.h"

namespace kolvar {

class KOLVAR_INTERNAL Kolvar::Impl final : public LinkOpening,
                                           public ReconnectorOwner,
                                           public ReadingOwner {
 public:
  Impl(Kolvar& owner, Host& host);
  ~Impl() override;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static Impl& Of(Kolvar& k) { return *k.impl_; }
  static const Impl& Of(const Kolvar& k) { return *k.impl_; }

  // What kolvar::Scale uses beyond the public interface, and nothing else:
  // the listener it runs after the host's handler, the failures it
  // returns, the reading its settled weighing brings a rule to, and the
  // control's clock and wait.
  class ScaleSide {
   public:
    explicit ScaleSide(Impl& impl) : impl_(impl) {}
    void SetListener(std::function<void()> listener) {
      impl_.listener_ = std::move(listener);
    }
    const Failure& link_error() const { return impl_.link_error_; }
    const Failure& request_failure() const { return impl_.exchange_.failure(); }
    ScaleReading& reading() { return impl_.reading_; }
    double SteadySeconds() const { return impl_.SteadySeconds(); }
    void WaitSeconds(float seconds) { impl_.WaitSeconds(seconds); }

   private:
    Impl& impl_;
  };
  ScaleSide scale_side() { return ScaleSide(*this); }

  // Public methods the control also calls itself; Kolvar forwards to them.
  int16_t ScaleOpen(int16_t& connectassert);
  int32_t State() const;
  std::string LocalHostName() const;
  std::string LocalIP() const;
  std::string RemoteHostIP() const;
  int32_t LocalPort() const;
  void SetLocalPort(int32_t value);
  int32_t RemotePort() const;
  void SetRemotePort(int32_t value);
  std::string RemoteHost() const;
  void SetRemoteHost(const std::string& value);
  void AbortListen();
  bool GetStatus(std::string& pUserStatStr);
  void InitProperties();
  void ReadProperties(PropertyBag& bag);
  void WriteProperties(PropertyBag& bag) const;
  void ApplyComponentDefaults();

  // Waits and the command exchange.
  void WaitSeconds(float seconds) override;
  void WaitSecondsUntil(float seconds,
                        const std::function<bool()>& done) override;
  float ConnectTimeout() const override { return connect_timeout_; }
  bool SendCommand(const std::string& command);
  std::string GetReply();
  void FinishCollectionsBeneath();
  void OnReplyTimeout();
  void ActOnVerdict(Exchange::Verdict verdict);
  bool Collecting() const { return exchange_.Collecting(); }

  // Handlers of the children's events.
  void OnComm();
  void OnConnectionRequest(int32_t request_id);
  void OnSocketError(int16_t number, const std::string& text);
  void OnSocketClose();
  void OnTimer();
  // Tells timWtLoop whether its ticks would only re-arm it; called whenever
  // the mode, the rate or the hold of the loop changes.
  void TellTimerWhetherTicksIdle();

  void RaiseScaleCommEvent(int16_t code);
  // Runs the host's OnScaleComm handler, then the listener of the layer
  // above, if any.
  void RaiseOnScaleComm();

  // Why the link could not be opened or reported an error; kept until a
  // successful opening.
  void LinkFailed(Failure::Stage stage, int32_t number, std::string text);
  void LinkFailed(Failure::Stage stage, const std::exception& error);
  // Why the last request failed; cleared by a good reply.
  void RequestFailed(int32_t number, std::string text);

  // What an opening of a link asks of the control.
  bool Aborted() const override { return abort_listen_ == kTrue; }
  void ForgetAbort() override { abort_listen_ = kFalse; }
  bool FailureTold() const override { return !link_error_.reason.empty(); }
  void Failed(Failure::Stage stage, int32_t number, std::string text) override {
    LinkFailed(stage, number, std::move(text));
  }
  void Failed(Failure::Stage stage, const std::exception& error) override {
    LinkFailed(stage, error);
  }

  // The link that a CommType names, or nullptr for a value that names none:
  // the one place that knows which link is which.
  Link* LinkOf(int16_t type) const;
  // The socket's events concern the link in force.
  bool SocketCarriesLink() const;
  bool CloseLink();
  bool OpenLink();
  bool CloseLinkOfType(int16_t type);
  // The steps of ScaleOpen once the link counts as open.
  void LinkOpened();
  // Keeps why the opening probe got no good reply.
  void ProbeFailed() override;

  // The link went down beneath the control (a lost device, a TCP peer
  // gone). Closes it as the third failed reply would, once no collection
  // is left on the stack to judge, then reconnects if asked.
  void DropLink();
  void OnDeviceLost();
  // After a socket error or the peer's close, with AutoReconnect: a
  // connection that is gone is dropped, an attempt that failed is over.
  void OnSocketDown();
  // After the control itself closed the link.
  void ReconnectAfterClosing();
  bool Reconnecting() const { return reconnector_.Active(); }
  // Whether the update loop stays stopped: a lost link was closed, or the
  // link is being opened again.
  bool LoopHeld() const { return loop_held_ || Reconnecting(); }
  // Without the attempts the loop runs as it would have without them.
  void ResumeLoopAfterReconnecting();
  void OnReconnectTimer();

  // What the reconnector asks of the control.
  bool ReconnectWanted() const override { return auto_reconnect_; }
  Link* BeginAttempt() override;
  LinkOpening& Opening() override { return *this; }
  bool Probe() override;
  bool LinkUp() const override { return connect_status_ == 1; }
  void WaitingToReconnect() override;
  void Reconnected() override;
  void StoppedReconnecting() override { ResumeLoopAfterReconnecting(); }

  // The control's own read-only properties; the reading sets the rest.
  void SetScaleCommEvent(int16_t value);
  void SetConnectStatus(int16_t value);
  void SetWt(double value) { reading_.SetWt(value); }

  // What the reading asks of the control.
  bool RunMode() override { return host_.UserMode(); }
  void PropertyChanged(const std::string& name) override {
    NotifyChanged(name);
  }
  void RaiseEvent(int16_t code) override { RaiseScaleCommEvent(code); }

  // One request of a public scale command; the by-reference argument is the
  // caller's business.
  bool RunCommand(char letter, int32_t reply_kind);
  // True, with the reason kept, when no command may use the link now.
  bool RefusedWhileLinkDown();
  void SyncStdWt();
  void SyncHiResWt();
  void SyncMetroWt();
  void SyncRequest(char letter);
  // Steps shared by public and update requests: send, collect, process.
  bool RunExchange(char letter, int32_t reply_kind);

  void NotifyChanged(const char* name);
  void NotifyChanged(const std::string& name);

  // Seconds on a clock that never steps: round trips, settling times, trace
  // times. Tests put the fake host's clock here.
  double SteadySeconds() const override;

  Kolvar& owner_;
  Host& host_;
  std::unique_ptr<SerialPort> MSComm1;
  std::unique_ptr<Socket> Winsock1;
  std::unique_ptr<Link> serial_link_;
  std::unique_ptr<Link> client_link_;
  std::unique_ptr<Link> server_link_;
  // Created before timWtLoop, so a host that names its last timer the
  // update timer still does.
  std::unique_ptr<UpdateTimer> timReconnect;
  std::unique_ptr<UpdateTimer> timWtLoop;

  // Instance state. Flags are 16-bit truth values.
  int16_t request_in_progress_ = kFalse;
  int16_t command_guard_ = kFalse;
  int16_t abort_listen_ = kFalse;
  Failure link_error_;
  std::function<void()> listener_;
  // The exception passing out is the application's handler's own: none of
  // the link's failures.
  bool handler_threw_ = false;

  bool auto_reconnect_ = false;
  // The update loop stays stopped, also at the end of a tick or a command,
  // after the control closed a lost link; see LoopHeld.
  bool loop_held_ = false;
  // A lost link waits for the collection on the stack to end.
  bool drop_pending_ = false;
  // The host's ScaleOpen is opening the link: a failure on the way is its
  // own to report, never a lost link to open again.
  bool opening_link_ = false;

  int16_t connect_status_ = 0;
  int32_t op_mode_ = kvAsync;
  int32_t sync_rate_ = kvSyncFastest;
  int16_t scale_comm_event_ = 0;
  int16_t comm_type_ = kvRS232;
  // 0: the classic connect wait.
  float connect_timeout_ = 0;

  bool opened_before_ = false;

  std::function<double()> steady_clock_;
  WireTrace trace_;

  // The host's clocks and waits, as the exchange takes them.
  struct HostClock final : ExchangeClock {
    explicit HostClock(Impl& impl) : impl(impl) {}
    float Timer() override { return impl.host_.Timer(); }
    double SteadySeconds() override { return impl.SteadySeconds(); }
    void WaitForEvents(double seconds) override {
      impl.host_.WaitForEvents(seconds);
    }
    void DoEvents() override { impl.host_.DoEvents(); }
    Impl& impl;
  };
  HostClock clock_{*this};
  Exchange exchange_;
  Reconnector reconnector_;
  ScaleReading reading_{*this};
};

}  // namespace kolvar
