// The automation interface by name: the members of _Kolvar in slot order,
// and getting, setting and calling any of them with a small value type, so
// that a console, a script bridge or a property page can drive any control.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kolvar/export.h"

namespace kolvar {

class Kolvar;

enum class MemberKind { kMethod, kProperty };

enum class ValueType { kNone, kBoolean, kInt16, kInt32, kSingle, kString };

struct MemberInfo {
  std::string_view name;
  MemberKind kind;
  // A property's type, or a method's result type.
  ValueType type;
  // The interface's own type name: "Integer", "KV_UOM_ENUM", ...
  std::string_view type_name;
  bool writable;
  // A method's by-reference argument, if it has one.
  std::string_view argument_name;
  ValueType argument_type;
  // The method reads the argument's in-value (ScaleOpen's connectassert says
  // open or close), so a call must give one; the others only write theirs.
  bool argument_in;
  // False for a member that property browsers do not list (Wt), though it
  // is reached by name like any other.
  bool browsable = true;
};

// A value passed by name. Doubles are accepted wherever a number is and
// converted to the member's type.
using Value = std::variant<std::monostate, bool, int16_t, int32_t, float,
                           double, std::string>;

KOLVAR_API std::span<const MemberInfo> Members();
// The member of that name (exact spelling), or nullptr.
KOLVAR_API const MemberInfo* FindMember(std::string_view name);
// The same, but a missing name or a member of the other kind throws
// kolvar::Error 438.
KOLVAR_API const MemberInfo& RequireMember(std::string_view name,
                                           MemberKind kind);

// These throw kolvar::Error for an unknown name (438), a read-only property
// (383), a value of the wrong type (13) or out of range (6), and pass on
// what the member itself throws.
KOLVAR_API Value GetProperty(Kolvar& control, std::string_view name);
KOLVAR_API void SetProperty(Kolvar& control, std::string_view name,
                            const Value& value);

struct CallResult {
  Value result;    // monostate for a method without a result
  Value argument;  // the by-reference argument on return, or monostate
};
// argument is the in-value of the by-reference argument (monostate: the
// type's empty value). A method that reads its in-value (argument_in) needs
// one: without it the call throws kolvar::Error 449 and the method does not
// run.
KOLVAR_API CallResult CallMethod(Kolvar& control, std::string_view name,
                                 const Value& argument = {});

}  // namespace kolvar
