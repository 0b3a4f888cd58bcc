/*
 * Reads and writes the control's properties for the pages, and decides which frame, button or list
 * item a value stands for. Reads go through GetProperty and insist on the expected type; writes go
 * through SetProperty, one control after another in a fixed order. A failed conversion or write
 * becomes a FieldError with a field number, which a page turns into the widget to focus. Nothing
 * is rolled back: what was written before the failure stays written.
 */
#include "pages/page_rules.h"

#include <charconv>
#include <type_traits>
#include <variant>

#include "kolvar/constants.h"
#include "kolvar/kolvar.h"
#include "pages/whole_number.h"

namespace kolvar::pages {
namespace {

void Write(Kolvar& control, const char* name, const Value& value, int field) {
  try {
    SetProperty(control, name, value);
  } catch (const Error& e) {
    // The control's own error keeps its number; another standard exception has none and gets 0.
    throw FieldError(e, field);
  } catch (const std::exception& e) {
    throw FieldError(Error(0, e.what()), field);
  }
}

// A box's text as the number a property takes; a failure ends the apply at
// that box.
template <typename Convert>
auto Converted(const std::string& text, const char* name, int field,
               Convert convert) {
  try {
    return convert(text, name);
  } catch (const Error& e) {
    throw FieldError(e, field);
  }
}

std::string Decimal(int32_t value) {
  char text[16];
  // The longest value, -2147483648, takes 11 characters, so the buffer cannot run short. to_chars
  // writes no terminator, hence the string is built up to end.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

SettingsFrame FrameFor(int32_t comm_type) {
  switch (comm_type) {
    case kvRS232: return SettingsFrame::kCommPort;
    case kvTCPClient: return SettingsFrame::kTcpClient;
    case kvTCPServer: return SettingsFrame::kTcpServer;
    default: return SettingsFrame::kNone;
  }
}

int NotifyButton(int32_t value) { return value >= 0 && value < 3 ? value : -1; }

int32_t NotifyValue(const std::array<bool, 3>& checked) {
  return checked[0] ? 0 : checked[1] ? 1 : 2;
}

// The list's index can be compared with a property constant because an item's position is its
// value.
bool SyncRateEnabled(int op_mode_index) { return op_mode_index != kvAsync; }

int ListChoice::Show(int32_t value) {
  // With 4 items, 7 is unlisted: Show returns -1, Value(-1) gives 7 back and the placeholder reads
  // "7: not in the list". Show(2) returns 2 and forgets the 7.
  unlisted_shown_ = value < 0 || value >= count_;
  unlisted_ = unlisted_shown_ ? value : -1;
  return unlisted_shown_ ? -1 : value;
}

std::string ListChoice::Placeholder() const {
  // The flag decides, not unlisted_, because -1 is both the resting value and a possible unlisted
  // one.
  return unlisted_shown_ ? Decimal(unlisted_) + ": not in the list"
                         : std::string();
}

int32_t ReadNumber(Kolvar& control, const char* name) {
  const Value value = GetProperty(control, name);
  return std::visit(
      [name](const auto& v) -> int32_t {
        using T = std::decay_t<decltype(v)>;
        // The test is made at compile time for each type Value can hold; a type added to Value
        // later falls to the throw unless it is named here.
        if constexpr (std::is_same_v<T, int16_t> ||
                      std::is_same_v<T, int32_t>) {
          return v;
        } else {
          throw Error(
              error_number::kTypeMismatch,
              std::string("Property ") + name + " is not a whole number");
        }
      },
      value);
}

std::string ReadText(Kolvar& control, const char* name) {
  const Value value = GetProperty(control, name);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  throw Error(error_number::kTypeMismatch,
              std::string("Property ") + name + " is not a text");
}

CommPortFields LoadCommPort(Kolvar& control) {
  CommPortFields fields;
  fields.comm_type = ReadNumber(control, "CommType");
  fields.comm_port = Decimal(ReadNumber(control, "CommPort"));
  fields.settings = ReadText(control, "Settings");
  fields.remote_host = ReadText(control, "RemoteHost");
  fields.remote_port = Decimal(ReadNumber(control, "RemotePort"));
  fields.local_port = Decimal(ReadNumber(control, "LocalPort"));
  return fields;
}

void ApplyCommPort(const std::vector<Kolvar*>& controls,
                   const CommPortFields& f) {
  // Each box is converted just before its own write, so a bad local port is found only after the
  // five properties before it are set on that control. CommPort must fit 16 bits: "40000"
  // overflows there but converts for a TCP port.
  for (Kolvar* k : controls) {
    Write(*k, "CommType", f.comm_type, kCommTypeField);
    Write(*k, "CommPort",
          Converted(f.comm_port, kPortLabel, kCommPortField, ToInt16),
          kCommPortField);
    Write(*k, "Settings", f.settings, kSettingsField);
    Write(*k, "RemoteHost", f.remote_host, kRemoteHostField);
    Write(*k, "RemotePort",
          Converted(f.remote_port, kRemotePortLabel, kRemotePortField, ToInt32),
          kRemotePortField);
    Write(*k, "LocalPort",
          Converted(f.local_port, kLocalPortLabel, kLocalPortField, ToInt32),
          kLocalPortField);
  }
}

void ApplyNotify(const std::vector<Kolvar*>& controls, const char* property,
                 int32_t value) {
  for (Kolvar* k : controls) Write(*k, property, value, 0);
}

void ApplyUpdates(const std::vector<Kolvar*>& controls, int32_t op_mode,
                  int32_t sync_rate) {
  for (Kolvar* k : controls) {
    Write(*k, "OpMode", op_mode, kOpModeField);
    Write(*k, "SyncRate", sync_rate, kSyncRateField);
  }
}

}  // namespace kolvar::pages
