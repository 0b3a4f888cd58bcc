// Reaches the control's private routines and flags from tests, through its
// private side.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "control/kolvar_impl.h"

namespace kolvar {

struct KolvarTestAccess {
  static bool SendCommand(Kolvar& k, const std::string& command) {
    return Kolvar::Impl::Of(k).SendCommand(command);
  }
  static std::string GetReply(Kolvar& k) {
    return Kolvar::Impl::Of(k).GetReply();
  }
  static void WaitSeconds(Kolvar& k, float seconds) {
    Kolvar::Impl::Of(k).WaitSeconds(seconds);
  }
  static void ProcessReply(Kolvar& k, const std::string& reply, int32_t kind) {
    Kolvar::Impl::Of(k).reading_.Process(reply, kind);
  }
  static void DecodeWeight(Kolvar& k, const std::string& reply) {
    Kolvar::Impl::Of(k).reading_.DecodeWeight(reply);
  }
  static void DecodeStatus(Kolvar& k, const std::string& reply) {
    Kolvar::Impl::Of(k).reading_.DecodeStatus(reply);
  }
  static void SetWt(Kolvar& k, double value) {
    Kolvar::Impl::Of(k).SetWt(value);
  }
  static void SetScaleCommEvent(Kolvar& k, int16_t value) {
    Kolvar::Impl::Of(k).SetScaleCommEvent(value);
  }
  static Exchange& ExchangeOf(Kolvar& k) {
    return Kolvar::Impl::Of(k).exchange_;
  }
  static int16_t FailedReplies(Kolvar& k) {
    return ExchangeOf(k).failed_replies();
  }
  // Why the last request failed, as the exchange keeps it.
  static const Failure& RequestFailure(Kolvar& k) {
    return ExchangeOf(k).failure();
  }
  static int16_t RequestInProgress(const Kolvar& k) {
    return Kolvar::Impl::Of(k).request_in_progress_;
  }
  static int16_t CommandGuard(const Kolvar& k) {
    return Kolvar::Impl::Of(k).command_guard_;
  }
  static int16_t AbortListenFlag(const Kolvar& k) {
    return Kolvar::Impl::Of(k).abort_listen_;
  }
  static int16_t& RequestInProgressFlag(Kolvar& k) {
    return Kolvar::Impl::Of(k).request_in_progress_;
  }
  static const std::string& LastWtString(const Kolvar& k) {
    return Kolvar::Impl::Of(k).reading_.last_wt_string_;
  }
  static const std::string& LastStatusChars(const Kolvar& k) {
    return Kolvar::Impl::Of(k).reading_.last_status_chars_;
  }
  static bool Collecting(const Kolvar& k) {
    return Kolvar::Impl::Of(k).exchange_.Collecting();
  }
  // The steady clock of round trips, settling and the trace.
  static void UseClock(Kolvar& k, std::function<double()> clock) {
    Kolvar::Impl::Of(k).steady_clock_ = std::move(clock);
  }
  static void UseTraceSink(Kolvar& k, std::unique_ptr<TraceSink> sink) {
    Kolvar::Impl::Of(k).trace_.UseSink(std::move(sink));
  }
};

}  // namespace kolvar
