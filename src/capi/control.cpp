// The host, the control's life, its link and its scale commands.
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "kolvar/kolvar.h"
#include "kolvar/property_file.h"

using namespace kolvar::capi;

namespace {

// Carries C calls on hosts and scale controls over to the C++ objects behind the handles, and
// hands back int codes. Calls on a host run through OnHost and calls on a control through
// OnControl; both refuse a bad handle or thread first, count the call as under way, and run the
// body in Guard. Those counts, with the number of controls on a host, decide whether a destroy is
// allowed, so controls go before their host. Events travel the other way, from the Scale through
// the handler set in Adopt to the caller's callback.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    // The separator goes in front of a later word, so "a" and "b" give "a; b", one word stays bare
    // and an empty list gives an empty text.
    if (!text.empty()) text += "; ";
    text += word;
  }
  return text;
}

// Marks the host busy while the loop that this interface started runs.
template <typename Body>
int OnHost(kolvar_host* host, Body&& body) noexcept {
  // Refusal comes before the count is touched, because a NULL host has no count and another thread
  // must not change it.
  if (const int refused = Refusal(host)) return refused;
  ++host->running;
  const int code = Guard([&] { return body(host->host); });
  // The host is still there to be counted down: while running is above 0, kolvar_host_destroy
  // refuses, even when a callback inside body asks for it. Guard lets no exception out, so this
  // line is reached on failures too.
  --host->running;
  return code;
}

// Wraps a Scale in a handle and ties its events to that handle. The caller runs it inside Guard,
// as the allocation may throw; until release the unique_ptr frees the half-made control.
kolvar_control* Adopt(kolvar_host* host, std::unique_ptr<kolvar::Scale> scale) {
  auto control = std::make_unique<kolvar_control>();
  control->host = host;
  control->scale = std::move(scale);
  kolvar_control* c = control.get();
  // The handler keeps the bare pointer c, which stays valid because the control lives on the heap
  // and owns the Scale that holds the handler. It looks up callback and user at each event, so
  // kolvar_set_event_callback need not register anything again.
  c->scale->SetOnEvent([c](kolvar::Scale&, const kolvar::Scale::Event& e) {
    if (c->callback == nullptr) return;
    // An event may come from the host's loop with no OnControl under way. Counting it here is what
    // makes kolvar_control_destroy refuse a call from inside the callback, which would free c
    // while it is still in use.
    ++c->depth;
    c->callback(c, e.code, c->user);
    --c->depth;
  });
  // Counted only once nothing more can throw, so a failed creation leaves no control on the host's
  // count that nobody could destroy.
  ++host->controls;
  return control.release();
}

// Shared body of the commands that answer with a status; command names the Scale method to run.
// The caller may pass a null status to learn only the code, and on failure status is left as it
// was.
int StatusCommand(kolvar_control* control, kolvar_status* status,
                  kolvar::Result<kolvar::Status> (kolvar::Scale::*command)()) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    const kolvar::Result<kolvar::Status> result = (scale.*command)();
    if (!result) return Fail(result.failure());
    if (status != nullptr) *status = StatusOut(*result);
    return kOk;
  });
}

}  // namespace

extern "C" {

int kolvar_host_create(kolvar_host** host) {
  if (host == nullptr) return NullArgument("the place for the host");
  *host = nullptr;
  return Guard([&] {
    *host = new kolvar_host();
    return kOk;
  });
}

int kolvar_host_destroy(kolvar_host* host) {
  // NULL is accepted as nothing to do, and must be tested before Refusal, which would report it as
  // a failure.
  if (host == nullptr) return kOk;
  if (const int refused = Refusal(host)) return refused;
  // A control keeps a pointer to its host and lowers the host's count when destroyed, so the host
  // has to outlive it. The running test stops a callback from deleting the host under the loop
  // that called it.
  if (host->controls > 0 || host->running > 0) {
    return Fail(KOLVAR_E_BUSY,
                "kolvar: the host still has " + std::to_string(host->controls) +
                    " control(s) or is running; destroy the controls first, "
                    "outside the host's own calls");
  }
  delete host;
  return kOk;
}

int kolvar_host_map_serial_port(kolvar_host* host, int16_t port,
                                const char* path) {
  if (path == nullptr) return NullArgument("the device path");
  return OnHost(host, [&](auto& h) {
    h.MapSerialPort(port, path);
    return kOk;
  });
}

int kolvar_host_run_for(kolvar_host* host, double seconds) {
  return OnHost(host, [&](auto& h) {
    h.RunFor(seconds);
    return kOk;
  });
}

int kolvar_host_wait(kolvar_host* host, double seconds) {
  return OnHost(host, [&](auto& h) {
    // Negative times become 0, and so does NaN, since 0.0 < NaN is false and max then keeps its
    // first argument: -2 waits 0 seconds, 1.5 waits 1.5.
    h.WaitForEvents(std::max(0.0, seconds));
    return kOk;
  });
}

int kolvar_host_event_descriptor(kolvar_host* host, int* fd) {
  if (fd == nullptr) return NullArgument("the place for the descriptor");
  // The handle and thread are checked on Windows as well, so a bad host is reported as such before
  // the missing support is; fd is not written there.
  return OnHost(host, [&](auto& h) {
#if defined(_WIN32)
    (void)h;
    return Fail(KOLVAR_E_NOT_SUPPORTED,
                "kolvar: the host has no event descriptor on Windows; run "
                "it with kolvar_host_run_for or kolvar_host_wait");
#else
    *fd = h.EventDescriptor();
    return kOk;
#endif
  });
}

int kolvar_host_run_due(kolvar_host* host) {
  return OnHost(host, [&](auto& h) {
#if defined(_WIN32)
    h.DoEvents();
#else
    h.RunDue();
#endif
    return kOk;
  });
}

int kolvar_host_seconds_until_due(kolvar_host* host, double* seconds) {
  if (seconds == nullptr) return NullArgument("the place for the seconds");
  return OnHost(host, [&](auto& h) {
#if defined(_WIN32)
    (void)h;
    return Fail(KOLVAR_E_NOT_SUPPORTED,
                "kolvar: the host does not tell its next timer on Windows");
#else
    // Infinity goes out as -1, so a caller must test for a negative value before using the number
    // as a time-out.
    const double left = h.SecondsUntilDue();
    *seconds = std::isinf(left) ? -1.0 : left;
    return kOk;
#endif
  });
}

// The host's running count is not raised here, since it is a plain int that belongs to the owner
// thread. The caller therefore keeps the host alive until this returns.
int kolvar_host_post(kolvar_host* host, void (*call)(void* user), void* user) {
  // From any thread: no owner check.
  if (host == nullptr) return NullArgument("the host");
  if (call == nullptr) return NullArgument("the call");
  return Guard([&] {
    // Only the two pointers are captured, so whatever user points to must still be valid when the
    // call runs.
    host->host.Post([call, user] { call(user); });
    return kOk;
  });
}

int kolvar_control_create(kolvar_host* host, kolvar_control** control) {
  if (control == nullptr) return NullArgument("the place for the control");
  *control = nullptr;
  // The output was set to null beforehand, so a refused or failed creation leaves the caller with
  // NULL, which kolvar_control_destroy accepts.
  return OnHost(host, [&](auto& h) {
    *control = Adopt(host, std::make_unique<kolvar::Scale>(h));
    return kOk;
  });
}

int kolvar_control_load(kolvar_host* host, const char* path,
                        kolvar_control** control) {
  if (control == nullptr) return NullArgument("the place for the control");
  *control = nullptr;
  if (path == nullptr) return NullArgument("the path");
  return OnHost(host, [&](auto& h) {
    // The file is read before any control exists; if Load throws, Guard turns it into a code and
    // the host's count of controls is unchanged.
    kolvar::PropertyFile saved = kolvar::PropertyFile::Load(path);
    *control = Adopt(host, std::make_unique<kolvar::Scale>(h, saved));
    return kOk;
  });
}

int kolvar_control_save(kolvar_control* control, const char* path) {
  if (path == nullptr) return NullArgument("the path");
  return OnControl(control, [&](kolvar::Scale& scale) {
    // Properties are gathered in a fresh PropertyFile first, so an exception while collecting them
    // comes before Save is called.
    kolvar::PropertyFile file;
    scale.control().WriteProperties(file);
    file.Save(path);
    return kOk;
  });
}

int kolvar_control_destroy(kolvar_control* control) {
  if (control == nullptr) return kOk;
  if (const int refused = Refusal(control)) return refused;
  // Depth above 0 means a call on this control is still on the stack and will touch the control
  // when it returns.
  if (control->depth > 0) {
    return Fail(KOLVAR_E_BUSY,
                "kolvar: the control is inside one of its own calls (its "
                "event callback); destroy it after that call returns");
  }
  // Closing may lead back into the caller's code; with depth raised, a nested destroy gets
  // KOLVAR_E_BUSY instead of deleting the control a second time.
  ++control->depth;
  // A failure in Close is reported but does not keep the control alive: it is deleted below either
  // way, so the handle must not be used again whatever code comes back.
  const int code = Guard([&] {
    control->scale->Close();
    return kOk;
  });
  // The host pointer is copied out because control is gone by the time the count drops. The count
  // drops last, so the host still counts this control while its Scale is destroyed.
  kolvar_host* host = control->host;
  delete control;
  --host->controls;
  return code;
}

int kolvar_set_event_callback(kolvar_control* control,
                              kolvar_event_callback callback, void* user) {
  // Passing a null callback turns delivery off, as the handler from Adopt returns at once.
  // Callback and user are replaced together between events, so an event does not see one without
  // the other.
  return OnControl(control, [&](kolvar::Scale&) {
    control->callback = callback;
    control->user = user;
    return kOk;
  });
}

int kolvar_use_serial(kolvar_control* control, const char* path,
                      const char* settings) {
  if (path == nullptr) return NullArgument("the device path");
  return OnControl(control, [&](kolvar::Scale& scale) {
    // Without settings the line runs at 9600 baud with even parity, 7 data bits and 1 stop bit.
    scale.UseSerial(1, settings != nullptr ? settings : "9600,E,7,1");
    scale.control().SetDevicePath(path);
    return kOk;
  });
}

int kolvar_use_tcp_client(kolvar_control* control, const char* host,
                          int32_t port) {
  if (host == nullptr) return NullArgument("the host name");
  return OnControl(control, [&](kolvar::Scale& scale) {
    scale.UseTcpClient(host, port);
    return kOk;
  });
}

int kolvar_use_tcp_server(kolvar_control* control, int32_t port) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    scale.UseTcpServer(port);
    return kOk;
  });
}

int kolvar_open(kolvar_control* control) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    const kolvar::Result<> opened = scale.Open();
    return opened ? kOk : Fail(opened.failure());
  });
}

int kolvar_close(kolvar_control* control) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    scale.Close();
    return kOk;
  });
}

int kolvar_is_open(kolvar_control* control, int* open) {
  if (open == nullptr) return NullArgument("the place for the answer");
  return OnControl(control, [&](kolvar::Scale& scale) {
    *open = scale.IsOpen();
    return kOk;
  });
}

int kolvar_abort_listen(kolvar_control* control) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    scale.AbortListen();
    return kOk;
  });
}

int kolvar_set_auto_reconnect(kolvar_control* control, int on) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    scale.SetAutoReconnect(on != 0);
    return kOk;
  });
}

int kolvar_set_updates(kolvar_control* control, int opmode, int rate) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    // Checked before the casts, which would turn any int into an enum value: opmode 4 with rate 0
    // is refused here and SetUpdates is not called.
    if (opmode < 0 || opmode > 3 || rate < 0 || rate > 10) {
      return Fail(KOLVAR_E_ARGUMENT,
                  "kolvar: updates take opmode 0 to 3 and rate 0 to 10, not " +
                      std::to_string(opmode) + " and " + std::to_string(rate));
    }
    scale.SetUpdates(static_cast<kolvar::KV_OPMODE_ENUM>(opmode),
                     static_cast<kolvar::KV_SYNCRATE_ENUM>(rate));
    return kOk;
  });
}

int kolvar_set_notification(kolvar_control* control, int weights,
                            int statuses) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    scale.SetNotification(static_cast<kolvar::KV_NOTIFY_ENUM>(weights),
                          static_cast<kolvar::KV_STATUSNOTIFY_ENUM>(statuses));
    return kOk;
  });
}

int kolvar_link_error(kolvar_control* control, int32_t* number, char* buffer,
                      size_t size, size_t* length) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    // The link's failure is the answer here, not a failure of this call: its number goes to
    // number, if wanted, and the returned code tells only how handing out the text went.
    const kolvar::Failure failure = scale.LinkError();
    if (number != nullptr) *number = failure.number;
    return PutText(failure.reason, buffer, size, length);
  });
}

int kolvar_zero(kolvar_control* control, kolvar_status* status) {
  return StatusCommand(control, status, &kolvar::Scale::Zero);
}

int kolvar_tare(kolvar_control* control, kolvar_status* status) {
  return StatusCommand(control, status, &kolvar::Scale::Tare);
}

int kolvar_change_units(kolvar_control* control, kolvar_status* status) {
  return StatusCommand(control, status, &kolvar::Scale::ChangeUnits);
}

int kolvar_get_status(kolvar_control* control, kolvar_status* status) {
  return StatusCommand(control, status, &kolvar::Scale::GetStatus);
}

int kolvar_weigh(kolvar_control* control, int resolution,
                 kolvar_reading* reading) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    const kolvar::Result<kolvar::Reading> result =
        scale.Weigh(ResolutionIn(resolution));
    // A failed weighing leaves reading untouched, so the caller must look at the code before using
    // it.
    if (!result) return Fail(result.failure());
    if (reading != nullptr) *reading = ReadingOut(*result);
    return kOk;
  });
}

int kolvar_weigh_settled(kolvar_control* control, double timeout_s,
                         int resolution, kolvar_reading* reading) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    // Written as a negated comparison so that NaN is refused too. The upper limit also keeps the
    // conversion below in range: 86400 s is 86,400,000 ms.
    if (!(timeout_s > 0) || timeout_s > 86400) {
      return Fail(KOLVAR_E_ARGUMENT,
                  "kolvar: a settled weight's time-out is above 0 and up to "
                  "86400 seconds");
    }
    // Rounded up so that a tiny positive time does not become 0: 0.0004 s is 0.4 ms and gives 1
    // ms, while 1.5 s gives 1500 ms.
    const auto timeout = std::chrono::milliseconds(
        static_cast<int64_t>(std::ceil(timeout_s * 1000)));
    const kolvar::Result<kolvar::Reading> result =
        scale.WeighSettled(timeout, ResolutionIn(resolution));
    if (!result) return Fail(result.failure());
    if (reading != nullptr) *reading = ReadingOut(*result);
    return kOk;
  });
}

int kolvar_zero_refusal(const kolvar_status* status, char* buffer, size_t size,
                        size_t* length) {
  if (status == nullptr) return NullArgument("the status");
  // Works on the caller's status alone, with no handle, so Guard is enough and no thread is
  // checked. No reasons at all come out as an empty text.
  return Guard([&] {
    return PutText(Joined(kolvar::ZeroRefusal(StatusIn(*status))), buffer, size,
                   length);
  });
}

int kolvar_tare_refusal(const kolvar_status* status, char* buffer, size_t size,
                        size_t* length) {
  if (status == nullptr) return NullArgument("the status");
  return Guard([&] {
    return PutText(Joined(kolvar::TareRefusal(StatusIn(*status))), buffer, size,
                   length);
  });
}

int kolvar_last_reading(kolvar_control* control, kolvar_reading* reading) {
  if (reading == nullptr) return NullArgument("the place for the reading");
  return OnControl(control, [&](kolvar::Scale& scale) {
    *reading = ReadingOut(scale.LastReading());
    return kOk;
  });
}

int kolvar_set_settling(kolvar_control* control,
                        const kolvar_settling* settling) {
  if (settling == nullptr) return NullArgument("the settling");
  return OnControl(control, [&](kolvar::Scale& scale) {
    // Filled in full and then set in one call, so settings from before do not mix with the new
    // ones; to change one field, read them with kolvar_get_settling first. Any flag other than 0
    // counts as true.
    kolvar::Settling s;
    s.count = settling->count;
    s.time = std::chrono::milliseconds(settling->time_ms);
    s.tolerance = settling->tolerance;
    s.tolerance_in_units = settling->tolerance_in_units != 0;
    s.zero_return = settling->zero_return != 0;
    scale.SetSettling(s);
    return kOk;
  });
}

int kolvar_get_settling(kolvar_control* control, kolvar_settling* settling) {
  if (settling == nullptr) return NullArgument("the place for the settling");
  return OnControl(control, [&](kolvar::Scale& scale) {
    const kolvar::Settling s = scale.GetSettling();
    settling->count = s.count;
    settling->time_ms = static_cast<int32_t>(s.time.count());
    settling->tolerance = s.tolerance;
    settling->tolerance_in_units = s.tolerance_in_units;
    settling->zero_return = s.zero_return;
    return kOk;
  });
}

int kolvar_read_counters(kolvar_control* control, kolvar_counters* counters) {
  if (counters == nullptr) return NullArgument("the place for the counters");
  return OnControl(control, [&](kolvar::Scale& scale) {
    // One copy is taken and then spread over the fields, so the caller's numbers all come from the
    // same reading of the counters.
    const kolvar::Counters c = scale.ReadCounters();
    counters->requests = c.requests;
    counters->good_replies = c.good_replies;
    counters->timeouts = c.timeouts;
    counters->malformed_replies = c.malformed_replies;
    counters->refused_replies = c.refused_replies;
    counters->link_errors = c.link_errors;
    counters->closings = c.closings;
    counters->reconnections = c.reconnections;
    // count() gives ticks of the duration's own unit without converting, so both _ms fields rely
    // on these durations being kept in milliseconds.
    counters->last_round_trip_ms = c.last_round_trip.count();
    counters->round_trip_99_ms = c.round_trip_99.count();
    return kOk;
  });
}

int kolvar_reset_counters(kolvar_control* control) {
  return OnControl(control, [&](kolvar::Scale& scale) {
    scale.ResetCounters();
    return kOk;
  });
}

}  // extern "C"
