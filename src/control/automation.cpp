#include "kolvar/automation.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "control/property_text.h"
#include "kolvar/error.h"
#include "kolvar/kolvar.h"

namespace kolvar {
namespace {

using VT = ValueType;
constexpr MemberKind kM = MemberKind::kMethod;
constexpr MemberKind kP = MemberKind::kProperty;

// clang-format off
constexpr std::array<MemberInfo, 43> kMembers = {{
    {"AboutBox", kM, VT::kNone, "", false, "", VT::kNone, false},
    {"ScaleOpen", kM, VT::kInt16, "Integer", false, "connectassert",
     VT::kInt16, true},
    {"CommType", kP, VT::kInt32, "KV_COMMTYPE_ENUM", true, "",
     VT::kNone, false},
    {"State", kP, VT::kInt32, "Long", false, "", VT::kNone, false},
    {"LocalHostName", kP, VT::kString, "String", false, "", VT::kNone, false},
    {"LocalIP", kP, VT::kString, "String", false, "", VT::kNone, false},
    {"RemoteHostIP", kP, VT::kString, "String", false, "", VT::kNone, false},
    {"LocalPort", kP, VT::kInt32, "Long", true, "", VT::kNone, false},
    {"RemotePort", kP, VT::kInt32, "Long", true, "", VT::kNone, false},
    {"RemoteHost", kP, VT::kString, "String", true, "", VT::kNone, false},
    {"AbortListen", kM, VT::kNone, "", false, "", VT::kNone, false},
    {"CommID", kP, VT::kInt32, "Long", true, "", VT::kNone, false},
    {"CommPort", kP, VT::kInt16, "Integer", true, "", VT::kNone, false},
    {"Settings", kP, VT::kString, "String", true, "", VT::kNone, false},
    {"OpMode", kP, VT::kInt32, "KV_OPMODE_ENUM", true, "", VT::kNone, false},
    {"SyncRate", kP, VT::kInt32, "KV_SYNCRATE_ENUM", true, "",
     VT::kNone, false},
    {"WtNotification", kP, VT::kInt32, "KV_NOTIFY_ENUM", true, "",
     VT::kNone, false},
    {"StatusNotification", kP, VT::kInt32, "KV_STATUSNOTIFY_ENUM", true, "",
     VT::kNone, false},
    {"WtUnits", kP, VT::kInt32, "KV_UOM_ENUM", false, "", VT::kNone, false},
    {"ScaleCommEvent", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"FormattedWt", kP, VT::kString, "String", false, "", VT::kNone, false},
    {"Wt", kP, VT::kSingle, "Variant", false, "", VT::kNone, false},
    {"ConnectStatus", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"InMotion", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"AtZero", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"RamError", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"EepromError", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"UnderCapacity", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"OverCapacity", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"RomError", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"CalibError", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"WtRange", kP, VT::kInt32, "KV_RANGE_ENUM", false, "", VT::kNone, false},
    {"WtMode", kP, VT::kInt32, "KV_MODE_ENUM", false, "", VT::kNone, false},
    {"ZeroError", kP, VT::kInt16, "Integer", false, "", VT::kNone, false},
    {"StatusChars", kP, VT::kString, "String", false, "", VT::kNone, false},
    {"WtString", kP, VT::kString, "String", false, "", VT::kNone, false},
    {"ZeroScale", kM, VT::kBoolean, "Boolean", false, "", VT::kNone, false},
    {"ChangeUnits", kM, VT::kBoolean, "Boolean", false, "", VT::kNone, false},
    {"TareScale", kM, VT::kBoolean, "Boolean", false, "", VT::kNone, false},
    {"GetStatus", kM, VT::kBoolean, "Boolean", false, "pUserStatStr",
     VT::kString, false},
    {"GetStdWt", kM, VT::kBoolean, "Boolean", false, "pUserStdWt",
     VT::kSingle, false},
    {"GetHiResWt", kM, VT::kBoolean, "Boolean", false, "pUserHiResWt",
     VT::kSingle, false},
    {"GetMetroWt", kM, VT::kBoolean, "Boolean", false, "pUserMetroWt",
     VT::kSingle, false},
}};
// clang-format on

[[noreturn]] void TypeMismatch(std::string_view name, const char* wanted) {
  throw Error(error_number::kTypeMismatch,
              "Type mismatch: " + QuoteBytes(name) + " takes " + wanted);
}

bool IsNumber(const Value& v) {
  return std::holds_alternative<bool>(v) ||
         std::holds_alternative<int16_t>(v) ||
         std::holds_alternative<int32_t>(v) ||
         std::holds_alternative<float>(v) || std::holds_alternative<double>(v);
}

double AsDouble(const Value& v) {
  return std::visit(
      [](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          return x ? -1.0 : 0.0;
        } else if constexpr (std::is_arithmetic_v<T>) {
          return static_cast<double>(x);
        } else {
          return 0.0;
        }
      },
      v);
}

template <typename T>
T AsInteger(const Value& v, std::string_view name, const char* wanted) {
  if (!IsNumber(v)) TypeMismatch(name, wanted);
  const double d = AsDouble(v);
  if (d != std::trunc(d)) TypeMismatch(name, wanted);
  if (d < std::numeric_limits<T>::min() || d > std::numeric_limits<T>::max()) {
    throw Error(error_number::kOverflow,
                "Overflow: " + QuoteBytes(name) + " takes " + wanted);
  }
  return static_cast<T>(d);
}

int16_t AsInt16(const Value& v, std::string_view name) {
  return AsInteger<int16_t>(v, name, "a 16-bit integer");
}

int32_t AsInt32(const Value& v, std::string_view name) {
  return AsInteger<int32_t>(v, name, "a 32-bit integer");
}

float AsSingle(const Value& v, std::string_view name) {
  if (!IsNumber(v)) TypeMismatch(name, "a number");
  return static_cast<float>(AsDouble(v));
}

std::string AsString(const Value& v, std::string_view name) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  TypeMismatch(name, "a text");
}

}  // namespace

const MemberInfo& RequireMember(std::string_view name, MemberKind kind) {
  const MemberInfo* member = FindMember(name);
  if (member == nullptr || member->kind != kind) {
    throw Error(error_number::kNoSuchMember,
                std::string(kind == MemberKind::kMethod ? "No method "
                                                        : "No property ") +
                    "named " + QuoteBytes(name) +
                    " in the control's interface (names are case-sensitive)");
  }
  return *member;
}

namespace {}  // namespace

std::span<const MemberInfo> Members() { return kMembers; }

const MemberInfo* FindMember(std::string_view name) {
  for (const MemberInfo& member : kMembers) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

Value GetProperty(Kolvar& k, std::string_view name) {
  RequireMember(name, MemberKind::kProperty);
  if (name == "CommType") return int32_t{k.CommType()};
  if (name == "State") return k.State();
  if (name == "LocalHostName") return k.LocalHostName();
  if (name == "LocalIP") return k.LocalIP();
  if (name == "RemoteHostIP") return k.RemoteHostIP();
  if (name == "LocalPort") return k.LocalPort();
  if (name == "RemotePort") return k.RemotePort();
  if (name == "RemoteHost") return k.RemoteHost();
  if (name == "CommID") return k.CommID();
  if (name == "CommPort") return k.CommPort();
  if (name == "Settings") return k.Settings();
  if (name == "OpMode") return int32_t{k.OpMode()};
  if (name == "SyncRate") return int32_t{k.SyncRate()};
  if (name == "WtNotification") return int32_t{k.WtNotification()};
  if (name == "StatusNotification") return int32_t{k.StatusNotification()};
  if (name == "WtUnits") return int32_t{k.WtUnits()};
  if (name == "ScaleCommEvent") return k.ScaleCommEvent();
  if (name == "FormattedWt") return k.FormattedWt();
  if (name == "Wt") return k.Wt();
  if (name == "ConnectStatus") return k.ConnectStatus();
  if (name == "InMotion") return k.InMotion();
  if (name == "AtZero") return k.AtZero();
  if (name == "RamError") return k.RamError();
  if (name == "EepromError") return k.EepromError();
  if (name == "UnderCapacity") return k.UnderCapacity();
  if (name == "OverCapacity") return k.OverCapacity();
  if (name == "RomError") return k.RomError();
  if (name == "CalibError") return k.CalibError();
  if (name == "WtRange") return int32_t{k.WtRange()};
  if (name == "WtMode") return int32_t{k.WtMode()};
  if (name == "ZeroError") return k.ZeroError();
  if (name == "StatusChars") return k.StatusChars();
  return k.WtString();  // the one property left
}

void SetProperty(Kolvar& k, std::string_view name, const Value& v) {
  const MemberInfo& member = RequireMember(name, MemberKind::kProperty);
  if (!member.writable) {
    throw Error(error_number::kPropertyReadOnly,
                "Property is read-only: " + QuoteBytes(name));
  }
  if (name == "CommType") return k.SetCommType(AsInt32(v, name));
  if (name == "LocalPort") return k.SetLocalPort(AsInt32(v, name));
  if (name == "RemotePort") return k.SetRemotePort(AsInt32(v, name));
  if (name == "RemoteHost") return k.SetRemoteHost(AsString(v, name));
  if (name == "CommID") return k.SetCommID(AsInt32(v, name));
  if (name == "CommPort") return k.SetCommPort(AsInt16(v, name));
  if (name == "Settings") return k.SetSettings(AsString(v, name));
  if (name == "OpMode") return k.SetOpMode(AsInt32(v, name));
  if (name == "SyncRate") return k.SetSyncRate(AsInt32(v, name));
  if (name == "WtNotification") return k.SetWtNotification(AsInt32(v, name));
  k.SetStatusNotification(AsInt32(v, name));  // the one writable left
}

CallResult CallMethod(Kolvar& k, std::string_view name, const Value& arg) {
  const MemberInfo& member = RequireMember(name, MemberKind::kMethod);
  const bool none = std::holds_alternative<std::monostate>(arg);
  if (none && member.argument_in) {
    throw Error(error_number::kArgumentNotOptional,
                "Argument not optional: " + QuoteBytes(name) +
                    " reads the in-value of its argument " +
                    std::string(member.argument_name) + "; give one");
  }
  if (name == "AboutBox") {
    k.AboutBox();
    return {};
  }
  if (name == "AbortListen") {
    k.AbortListen();
    return {};
  }
  if (name == "ScaleOpen") {
    int16_t connectassert = AsInt16(arg, member.argument_name);
    const int16_t result = k.ScaleOpen(connectassert);
    return {result, connectassert};
  }
  if (name == "ZeroScale") return {k.ZeroScale(), {}};
  if (name == "ChangeUnits") return {k.ChangeUnits(), {}};
  if (name == "TareScale") return {k.TareScale(), {}};
  if (name == "GetStatus") {
    std::string status = none ? std::string() : AsString(arg, "pUserStatStr");
    const bool ok = k.GetStatus(status);
    return {ok, status};
  }
  using WeightMethod = bool (Kolvar::*)(float&);
  const WeightMethod method = name == "GetStdWt"     ? &Kolvar::GetStdWt
                              : name == "GetHiResWt" ? &Kolvar::GetHiResWt
                                                     : &Kolvar::GetMetroWt;
  float weight = none ? 0.0f : AsSingle(arg, member.argument_name);
  const bool ok = (k.*method)(weight);
  return {ok, weight};
}

}  // namespace kolvar
