// Every member of the control by name, over the member table.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "kolvar/automation.h"
#include "kolvar/kolvar.h"

using namespace kolvar::capi;

namespace {

// Lets a C caller list the control's members and read, set or call them by name. A value comes in
// through ValueIn, which makes a kolvar::Value of it, passes through GetProperty, SetProperty or
// CallMethod, and goes back out through ValueOut, with text written to the caller's buffer. The
// typed getters and setters wrap kolvar_get and kolvar_set, except kolvar_get_text, which asks for
// the property itself. Descriptions of members come from the member table, with their strings held
// in a static copy that lasts as long as the program.
int TypeOut(kolvar::ValueType type) {
  switch (type) {
    case kolvar::ValueType::kNone: return KOLVAR_TYPE_NONE;
    case kolvar::ValueType::kBoolean: return KOLVAR_TYPE_BOOLEAN;
    case kolvar::ValueType::kInt16: return KOLVAR_TYPE_INTEGER;
    case kolvar::ValueType::kInt32: return KOLVAR_TYPE_LONG;
    case kolvar::ValueType::kSingle: return KOLVAR_TYPE_SINGLE;
    case kolvar::ValueType::kString: return KOLVAR_TYPE_STRING;
  }
  // Reached only by a value that matches no case. Leaving out a default label lets compilers warn
  // when a new ValueType is not handled above.
  return KOLVAR_TYPE_NONE;
}

// The table's names as NUL-terminated strings, made once.
struct MemberNames {
  std::string name, type_name, argument_name;
};

// Built at the first call, which C++ makes safe between threads, and not changed afterwards, so
// c_str() pointers into it stay valid for callers. Entries keep the order of Members(), so one
// index serves both.
const std::vector<MemberNames>& Names() {
  static const std::vector<MemberNames> names = [] {
    std::vector<MemberNames> all;
    for (const kolvar::MemberInfo& m : kolvar::Members()) {
      all.push_back({std::string(m.name), std::string(m.type_name),
                     std::string(m.argument_name)});
    }
    return all;
  }();
  return names;
}

// The index must be below Members().size(), as neither lookup checks it. The strings in the result
// belong to Names(); the C caller reads them and does not free them.
kolvar_member MemberOut(std::size_t index) {
  const kolvar::MemberInfo& m = kolvar::Members()[index];
  const MemberNames& n = Names()[index];
  kolvar_member out{};
  out.name = n.name.c_str();
  out.is_method = m.kind == kolvar::MemberKind::kMethod;
  out.type = TypeOut(m.type);
  out.type_name = n.type_name.c_str();
  out.writable = m.writable;
  out.argument_name = n.argument_name.c_str();
  out.argument_type = TypeOut(m.argument_type);
  out.argument_in = m.argument_in;
  return out;
}

// Throws on a value it cannot take, so it must run inside Guard or OnControl, where the exception
// becomes a code.
kolvar::Value ValueIn(const kolvar_value& value) {
  switch (value.type) {
    case KOLVAR_TYPE_NONE: return {};
    case KOLVAR_TYPE_BOOLEAN: return value.integer != 0;
    case KOLVAR_TYPE_INTEGER:
      // Out of 16 bits, the member's own range check says so.
      if (value.integer >= std::numeric_limits<int16_t>::min() &&
          value.integer <= std::numeric_limits<int16_t>::max()) {
        return static_cast<int16_t>(value.integer);
      }
      // Passed on as 32 bits because a cast would change the number without notice: 40000 would
      // turn into -25536.
      return value.integer;
    case KOLVAR_TYPE_LONG: return value.integer;
    case KOLVAR_TYPE_SINGLE: return value.number;
    case KOLVAR_TYPE_STRING:
      // Constructing a std::string from a null pointer is undefined, so a missing text is caught
      // first.
      if (value.text == nullptr) {
        throw kolvar::Error(KOLVAR_E_ARGUMENT,
                            "kolvar: a String value without its text");
      }
      // The copy ends at the first NUL and no longer depends on the caller's buffer, which
      // kolvar_call may write to afterwards.
      return std::string(value.text);
  }
  // The type is a plain number filled in by the caller, so it can be something no case covers.
  throw kolvar::Error(KOLVAR_E_ARGUMENT,
                      "kolvar: value type " + std::to_string(value.type) +
                          " is none of the KOLVAR_TYPE_ numbers");
}

// Fills value from v; a String goes to the caller's buffer.
int ValueOut(const kolvar::Value& v, kolvar_value& value) {
  // Clears leftovers from an earlier use, since kolvar_call writes back into the struct its
  // argument came in. The caller's text and text_size are kept, because they say where a String
  // may go.
  value.integer = 0;
  value.number = 0;
  value.text_length = 0;
  if (std::holds_alternative<std::monostate>(v)) {
    value.type = KOLVAR_TYPE_NONE;
  } else if (const bool* b = std::get_if<bool>(&v)) {
    value.type = KOLVAR_TYPE_BOOLEAN;
    // A Boolean sets integer only and number stays 0, which kolvar_get_number has to allow for;
    // whole numbers below fill both fields.
    value.integer = *b;
  } else if (const int16_t* i = std::get_if<int16_t>(&v)) {
    value.type = KOLVAR_TYPE_INTEGER;
    value.integer = *i;
    value.number = *i;
  } else if (const int32_t* l = std::get_if<int32_t>(&v)) {
    value.type = KOLVAR_TYPE_LONG;
    value.integer = *l;
    value.number = *l;
  } else if (const float* f = std::get_if<float>(&v)) {
    value.type = KOLVAR_TYPE_SINGLE;
    value.number = *f;
  } else if (const double* d = std::get_if<double>(&v)) {
    // A double is reported under the same type number as a float, so C callers have one fractional
    // type to handle.
    value.type = KOLVAR_TYPE_SINGLE;
    value.number = *d;
  } else {
    value.type = KOLVAR_TYPE_STRING;
    // The code of PutText becomes the result, so trouble with the caller's buffer reaches the
    // caller as a failure of the whole call.
    return PutText(std::get<std::string>(v), value.text, value.text_size,
                   &value.text_length);
  }
  return kOk;
}

}  // namespace

extern "C" {

size_t kolvar_member_count(void) { return kolvar::Members().size(); }

int kolvar_member_at(size_t index, kolvar_member* member) {
  if (member == nullptr) return NullArgument("the place for the member");
  return Guard([&] {
    // Valid indexes run from 0 to the count less one; with 10 members, 9 is the last and 10 is
    // refused.
    if (index >= kolvar::Members().size()) {
      return Fail(KOLVAR_E_ARGUMENT,
                  "kolvar: member " + std::to_string(index) +
                      " is past the last; kolvar_member_count says how many");
    }
    *member = MemberOut(index);
    return kOk;
  });
}

int kolvar_find_member(const char* name, kolvar_member* member) {
  if (name == nullptr) return NullArgument("the member's name");
  if (member == nullptr) return NullArgument("the place for the member");
  return Guard([&] {
    // The pointer found points into the Members() table itself, and subtracting the table's start
    // below gives the index that MemberOut needs.
    const kolvar::MemberInfo* found = kolvar::FindMember(name);
    if (found == nullptr) {
      return Fail(kolvar::error_number::kNoSuchMember,
                  std::string("kolvar: the control has no member \"") + name +
                      "\" (names are spelt exactly, as OpMode)");
    }
    *member =
        MemberOut(static_cast<std::size_t>(found - kolvar::Members().data()));
    return kOk;
  });
}

int kolvar_get(kolvar_control* control, const char* name, kolvar_value* value) {
  if (name == nullptr) return NullArgument("the member's name");
  if (value == nullptr) return NullArgument("the place for the value");
  return OnControl(control, [&](kolvar::Scale& scale) {
    return ValueOut(kolvar::GetProperty(scale.control(), name), *value);
  });
}

int kolvar_set(kolvar_control* control, const char* name,
               const kolvar_value* value) {
  if (name == nullptr) return NullArgument("the member's name");
  if (value == nullptr) return NullArgument("the value");
  return OnControl(control, [&](kolvar::Scale& scale) {
    kolvar::SetProperty(scale.control(), name, ValueIn(*value));
    return kOk;
  });
}

int kolvar_call(kolvar_control* control, const char* name,
                kolvar_value* argument, kolvar_value* result) {
  if (name == nullptr) return NullArgument("the member's name");
  return OnControl(control, [&](kolvar::Scale& scale) {
    // The argument is copied in before the call because the same struct receives the argument's
    // value afterwards. A null argument is sent as an empty Value.
    const kolvar::Value in =
        argument != nullptr ? ValueIn(*argument) : kolvar::Value{};
    const kolvar::CallResult out =
        kolvar::CallMethod(scale.control(), name, in);
    int code = kOk;
    if (argument != nullptr) code = ValueOut(out.argument, *argument);
    if (result != nullptr) {
      // Fetched even when writing the argument back failed: the method has already run, and its
      // result would otherwise be lost. The first failure is the one returned, so a bad argument
      // buffer is not hidden by a good result.
      const int result_code = ValueOut(out.result, *result);
      if (code == kOk) code = result_code;
    }
    return code;
  });
}

int kolvar_get_integer(kolvar_control* control, const char* name,
                       int32_t* value) {
  if (value == nullptr) return NullArgument("the place for the value");
  kolvar_value v{};
  const int code = kolvar_get(control, name, &v);
  if (code != kOk) return code;
  // A Single is refused rather than cut to a whole number. A Boolean passes as 0 or 1. The name is
  // not null here, since kolvar_get has refused that already.
  if (v.type == KOLVAR_TYPE_STRING || v.type == KOLVAR_TYPE_SINGLE) {
    return Fail(kolvar::error_number::kTypeMismatch,
                std::string("kolvar: ") + name +
                    " is no whole number; read it with kolvar_get_" +
                    (v.type == KOLVAR_TYPE_STRING ? "text" : "number"));
  }
  *value = v.integer;
  return kOk;
}

int kolvar_set_integer(kolvar_control* control, const char* name,
                       int32_t value) {
  kolvar_value v{};
  // Sent as a Long whatever the member's own type is; fitting it to that type is left to
  // SetProperty.
  v.type = KOLVAR_TYPE_LONG;
  v.integer = value;
  return kolvar_set(control, name, &v);
}

int kolvar_get_number(kolvar_control* control, const char* name,
                      double* value) {
  if (value == nullptr) return NullArgument("the place for the value");
  kolvar_value v{};
  const int code = kolvar_get(control, name, &v);
  if (code != kOk) return code;
  // Integer, Long and Single values all arrive in number. Only a Boolean must be taken from
  // integer, because ValueOut leaves its number at 0.
  if (v.type == KOLVAR_TYPE_STRING) {
    return Fail(kolvar::error_number::kTypeMismatch,
                std::string("kolvar: ") + name +
                    " is text; read it with kolvar_get_text");
  }
  *value = v.type == KOLVAR_TYPE_BOOLEAN ? v.integer : v.number;
  return kOk;
}

int kolvar_set_number(kolvar_control* control, const char* name, double value) {
  kolvar_value v{};
  v.type = KOLVAR_TYPE_SINGLE;
  v.number = value;
  return kolvar_set(control, name, &v);
}

int kolvar_get_text(kolvar_control* control, const char* name, char* buffer,
                    size_t size, size_t* length) {
  if (name == nullptr) return NullArgument("the member's name");
  return OnControl(control, [&](kolvar::Scale& scale) {
    // Asked for directly rather than through kolvar_get, so the type is checked before anything is
    // written to the caller's buffer.
    const kolvar::Value v = kolvar::GetProperty(scale.control(), name);
    const std::string* text = std::get_if<std::string>(&v);
    if (text == nullptr) {
      // Thrown inside OnControl, whose Guard catches it and keeps its number and text for the
      // caller.
      throw kolvar::Error(kolvar::error_number::kTypeMismatch,
                          std::string("kolvar: ") + name +
                              " is no text; read it with kolvar_get_integer "
                              "or kolvar_get_number");
    }
    return PutText(*text, buffer, size, length);
  });
}

int kolvar_set_text(kolvar_control* control, const char* name,
                    const char* value) {
  if (value == nullptr) return NullArgument("the text");
  kolvar_value v{};
  v.type = KOLVAR_TYPE_STRING;
  // The field is not const because it doubles as an output buffer. On this path ValueIn only
  // copies from it, so the caller's text is not written to.
  v.text = const_cast<char*>(value);
  return kolvar_set(control, name, &v);
}

}  // extern "C"
