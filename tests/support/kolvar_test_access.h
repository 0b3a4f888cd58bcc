// Reaches the control's private routines and flags from tests, through its
// private side.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "control/kolvar_impl.h"

namespace kolvar {

// The control's own request steps and flags, and its parts, each through
// the part's own interface.
struct KolvarTestAccess {
  static Exchange& ExchangeOf(Kolvar& k) {
    return Kolvar::Impl::Of(k).exchange_;
  }
  static ScaleReading& ReadingOf(Kolvar& k) {
    return Kolvar::Impl::Of(k).reading_;
  }
  static WireTrace& TraceOf(Kolvar& k) { return Kolvar::Impl::Of(k).trace_; }
  static Reconnector& ReconnectorOf(Kolvar& k) {
    return Kolvar::Impl::Of(k).reconnector_;
  }

  static bool SendCommand(Kolvar& k, const std::string& command) {
    return Kolvar::Impl::Of(k).SendCommand(command);
  }
  static std::string GetReply(Kolvar& k) {
    return Kolvar::Impl::Of(k).GetReply();
  }
  static void WaitSeconds(Kolvar& k, float seconds) {
    Kolvar::Impl::Of(k).WaitSeconds(seconds);
  }
  static void SetScaleCommEvent(Kolvar& k, int16_t value) {
    Kolvar::Impl::Of(k).SetScaleCommEvent(value);
  }
  static int16_t RequestInProgress(const Kolvar& k) {
    return Kolvar::Impl::Of(k).request_in_progress_;
  }
  static int16_t& RequestInProgressFlag(Kolvar& k) {
    return Kolvar::Impl::Of(k).request_in_progress_;
  }
  static int16_t CommandGuard(const Kolvar& k) {
    return Kolvar::Impl::Of(k).command_guard_;
  }
  static int16_t AbortListenFlag(const Kolvar& k) {
    return Kolvar::Impl::Of(k).abort_listen_;
  }
  // The steady clock of round trips, settling and the trace.
  static void UseClock(Kolvar& k, std::function<double()> clock) {
    Kolvar::Impl::Of(k).steady_clock_ = std::move(clock);
  }
};

}  // namespace kolvar
