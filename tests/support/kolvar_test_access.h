// Reaches the control's private routines and flags from tests.
#pragma once

#include <string>

#include "kolvar/kolvar.h"

namespace kolvar {

struct KolvarTestAccess {
  static bool SendCommand(Kolvar& k, const std::string& command) {
    return k.SendCommand(command);
  }
  static std::string GetReply(Kolvar& k) { return k.GetReply(); }
  static void WaitSeconds(Kolvar& k, float seconds) { k.WaitSeconds(seconds); }
  static void ProcessReply(Kolvar& k, const std::string& reply, int32_t kind) {
    k.ProcessReply(reply, kind);
  }
  static void DecodeWeight(Kolvar& k, const std::string& reply) {
    k.DecodeWeight(reply);
  }
  static void DecodeStatus(Kolvar& k, const std::string& reply) {
    k.DecodeStatus(reply);
  }
  static void SetWt(Kolvar& k, double value) { k.SetWt(value); }
  static void SetScaleCommEvent(Kolvar& k, int16_t value) {
    k.SetScaleCommEvent(value);
  }
  static int16_t& FailedReplies(Kolvar& k) { return k.failed_replies_; }
  static int16_t RequestInProgress(const Kolvar& k) {
    return k.request_in_progress_;
  }
  static int16_t& RequestInProgressFlag(Kolvar& k) {
    return k.request_in_progress_;
  }
  static int16_t CommandGuard(const Kolvar& k) { return k.command_guard_; }
  static int16_t AbortListenFlag(const Kolvar& k) { return k.abort_listen_; }
  static const std::string& LastWtString(const Kolvar& k) {
    return k.LastWtString;
  }
  static const std::string& LastStatusChars(const Kolvar& k) {
    return k.LastStatusChars;
  }
  static bool Collecting(const Kolvar& k) { return k.collection_ != nullptr; }
};

}  // namespace kolvar
