/*
 * Builds the one table through which the control's members are read, set, called and persisted by
 * name. Templates over member pointers turn getters, setters and private fields into plain
 * functions, and the rows hold pointers to these. By name, a Value is converted strictly to the
 * member's own type before the public setter or method runs. Persistence goes another way: a row's
 * save and load work on the private side with a PropertyValue that must already hold the type of
 * the row's default. The table is built on first use and then stays unchanged, because StoredRows
 * keeps pointers into the same vector that MemberTable and FindMemberRow use.
 */
#include "control/member_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "base/byte_quoting.h"
#include "kolvar/error.h"
#include "links/tcp_link.h"

namespace kolvar {
namespace {

using Impl = Kolvar::Impl;
using VT = ValueType;

// --- Values passed by name, converted to a member's own type. ---

[[noreturn]] void TypeMismatch(std::string_view name, const char* wanted) {
  // Does not return, and As<std::string> relies on that: it ends in this call with no return
  // statement after it.
  throw Error(error_number::kTypeMismatch,
              "Type mismatch: " + QuoteBytes(name) + " takes " + wanted);
}

// Whatever is neither empty nor text counts as a number, so a bool does too. Callers test this
// before AsDouble, which cannot report a value it has no number for.
bool IsNumber(const Value& v) {
  return !std::holds_alternative<std::monostate>(v) &&
         !std::holds_alternative<std::string>(v);
}

// Brings every numeric alternative to double, so the conversions below need to check only one
// type.
double AsDouble(const Value& v) {
  return std::visit(
      [](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        // Tested before the arithmetic case because bool is itself arithmetic: without this branch
        // True would become 1 instead of the Automation value -1.
        if constexpr (std::is_same_v<T, bool>) {
          return x ? -1.0 : 0.0;
        } else if constexpr (std::is_arithmetic_v<T>) {
          return static_cast<double>(x);
        } else {
          // Reached for empty and text values only. IsNumber keeps them away, since this 0.0 could
          // not be told from a real zero.
          return 0.0;
        }
      },
      v);
}

// Checks in three steps: a number at all, then whole, then in range. For int16_t, 2.5 is a type
// mismatch, 40000 overflows because it is above 32767, and True arrives as -1. This is stricter
// than loading from the store, where a fraction is rounded.
template <typename T>
T AsInteger(const Value& v, std::string_view name, const char* wanted) {
  if (!IsNumber(v)) TypeMismatch(name, wanted);
  const double d = AsDouble(v);
  // A NaN is unequal even to itself, so it ends here as a type mismatch. An infinity equals its
  // own truncation and goes on to the range check, where it overflows.
  if (d != std::trunc(d)) TypeMismatch(name, wanted);
  // Must come before the cast, which is undefined for a double outside T's range. The limits of
  // 16-bit and 32-bit integers are exact in a double, so 32767 passes and 32768 does not.
  if (d < std::numeric_limits<T>::min() || d > std::numeric_limits<T>::max()) {
    throw Error(error_number::kOverflow,
                "Overflow: " + QuoteBytes(name) + " takes " + wanted);
  }
  return static_cast<T>(d);
}

// Declared without a general body: a setter whose argument type has no specialization below fails
// to build instead of being converted in some unintended way.
template <typename T>
T As(const Value& v, std::string_view name);

template <>
int16_t As<int16_t>(const Value& v, std::string_view name) {
  return AsInteger<int16_t>(v, name, "a 16-bit integer");
}

template <>
int32_t As<int32_t>(const Value& v, std::string_view name) {
  return AsInteger<int32_t>(v, name, "a 32-bit integer");
}

// Fractions pass here, unlike in the integer conversions. The double is narrowed to a single, so
// 0.1 arrives as a single close to it, not as the same double.
template <>
float As<float>(const Value& v, std::string_view name) {
  if (!IsNumber(v)) TypeMismatch(name, "a number");
  return static_cast<float>(AsDouble(v));
}

// As a Boolean conversion does: any number but 0 is True.
template <>
bool As<bool>(const Value& v, std::string_view name) {
  // A real Boolean is taken as it is; the steps below are for the other numeric types.
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  // Text is refused even if it reads "True", and so is an empty value.
  if (!IsNumber(v)) TypeMismatch(name, "a Boolean");
  return AsDouble(v) != 0.0;
}

// Accepts only text. A number is not written out as digits here, whereas a stored number loaded
// into a text property is.
template <>
std::string As<std::string>(const Value& v, std::string_view name) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  TypeMismatch(name, "a text");
}

// A by-reference argument's in-value; none given is the type's empty value.
template <typename T>
T InValue(const Value& v, std::string_view name) {
  // Only method arguments get this leniency: a missing one becomes 0 or an empty text. Set calls
  // As directly, so assigning an empty value to a property is a type mismatch.
  if (std::holds_alternative<std::monostate>(v)) return T{};
  return As<T>(v, name);
}

// --- Getters and setters of the public interface, by member pointer. ---

template <auto Getter>
Value Get(const Kolvar& k) {
  // The getter's own return type decides which alternative of Value the caller sees, so changing
  // that type changes what callers by name receive.
  const auto value = (k.*Getter)();
  if constexpr (std::is_enum_v<decltype(value)>) {
    // Enumerations leave as their 32-bit number, in line with the kInt32 type that the enumeration
    // rows declare.
    return static_cast<int32_t>(value);
  } else {
    return value;
  }
}

// Has no general definition, so only a void member function of Kolvar with exactly one argument
// can serve as a setter in a row; another shape does not compile.
template <typename>
struct SetterArgument;
// Takes the argument type out of the member pointer. The decay strips const and reference, so a
// setter taking const std::string& selects As<std::string>.
template <typename A>
struct SetterArgument<void (Kolvar::*)(A)> {
  using type = std::decay_t<A>;
};

// The conversion finishes before the setter is entered, so a value of the wrong type or range
// throws while the control is still unchanged.
template <auto Setter>
void Set(Kolvar& k, const Value& v, std::string_view name) {
  using A = typename SetterArgument<decltype(Setter)>::type;
  (k.*Setter)(As<A>(v, name));
}

// --- Stored values: in a field of the private side, or in a component. ---

// A field of the control, or of one of its parts: the members on the way.
template <auto... Path, typename Object>
auto& FieldOf(Object& object) {
  // Folds from the left, one member at a time: the path &Impl::reading_, &ScaleReading::wt_ gives
  // object.reading_.wt_. A const object gives a const reference, which lets saving and loading
  // share this function.
  return (object.*....*Path);
}

// The copy takes the alternative matching the field's type, the same one that InField uses for its
// default.
template <auto... Path>
PropertyValue SaveField(const Impl& impl) {
  return FieldOf<Path...>(impl);
}

// Writes the field directly, so neither the public setter nor its notification runs. std::get
// throws if the value holds another type than the field; ReadProperties prevents that by first
// converting to the type of the row's default.
template <auto... Path>
void LoadField(Impl& impl, const PropertyValue& value) {
  auto& field = FieldOf<Path...>(impl);
  field = std::get<std::decay_t<decltype(field)>>(value);
}

// The zero default does two jobs: it is the value of a new instance, and its type tells the loader
// what to convert to. Taking T from the field itself keeps the two in step.
template <auto... Path>
StoredValue InField(std::string_view key, int order) {
  using T = std::decay_t<decltype(FieldOf<Path...>(std::declval<Impl&>()))>;
  // These follow the declaration order of StoredValue. The false is in_component, which makes
  // InitProperties set this field on a new instance.
  return {key,
          order,
          PropertyValue(T{}),
          false,
          &SaveField<Path...>,
          &LoadField<Path...>};
}

// Loaded through the setter's check, without its notification.
template <auto Check, auto... Path>
void LoadChecked(Impl& impl, const PropertyValue& value) {
  auto& field = FieldOf<Path...>(impl);
  using T = std::decay_t<decltype(field)>;
  // The result of the check is not looked at, so it can refuse a value only by throwing. Running
  // it before the assignment means that a refused value leaves the field as it was.
  Check(std::get<T>(value));
  field = std::get<T>(value);
}

// InitProperties loads the default through the same check, so the default must pass it. It must
// also have the field's exact type: int16_t{0} for a 16-bit field, 1.0f for a single, since a
// plain 0 or 1.0 would select another alternative.
template <auto Check, auto... Path>
StoredValue InCheckedField(std::string_view key, int order,
                           const PropertyValue& default_value) {
  StoredValue stored = InField<Path...>(key, order);
  stored.default_value = default_value;
  // Only loading is replaced; saving stays the plain field copy made by InField.
  stored.load = &LoadChecked<Check, Path...>;
  return stored;
}

// The same with a new instance's value other than the type's zero.
template <auto... Path>
StoredValue InField(std::string_view key, int order,
                    const PropertyValue& default_value) {
  StoredValue stored = InField<Path...>(key, order);
  stored.default_value = default_value;
  return stored;
}

// The default comes typed and is made a PropertyValue here, in place: GCC
// 12 at -O3 takes the moved-from variant temporaries of a long initializer
// for uninitialised strings.
template <typename T>
StoredValue InComponent(std::string_view key, int order, T default_value,
                        PropertyValue (*save)(const Impl&),
                        void (*load)(Impl&, const PropertyValue&) = nullptr) {
  StoredValue stored;
  stored.key = key;
  stored.order = order;
  // T is deduced from the argument and must be an alternative of PropertyValue, which is why text
  // defaults are passed as std::string and not as bare literals.
  stored.default_value.emplace<T>(std::move(default_value));
  // Moves the row from InitProperties to ApplyComponentDefaults, which are the two halves of
  // setting defaults: each skips the rows that the other handles.
  stored.in_component = true;
  stored.save = save;
  // Left null, the value is written to the store but skipped both on reading and when defaults are
  // applied.
  stored.load = load;
  return stored;
}

// --- Rows. ---

MemberRow Property(std::string_view name, VT type, std::string_view type_name,
                   Value (*get)(const Kolvar&),
                   void (*set)(Kolvar&, const Value&, std::string_view),
                   StoredValue stored = {}) {
  // Whether the member can be assigned is derived from the set pointer, so the description and the
  // behaviour cannot disagree.
  return {{name, MemberKind::kProperty, type, type_name, set != nullptr, "",
           VT::kNone, false},
          get,
          set,
          nullptr,
          std::move(stored)};
}

// Read-only concerns callers by name. A stored value may still have a load function, as WtUnits
// does, and then ReadProperties restores it although nobody can assign it.
MemberRow ReadOnly(std::string_view name, VT type, std::string_view type_name,
                   Value (*get)(const Kolvar&), StoredValue stored = {}) {
  return Property(name, type, type_name, get, nullptr, std::move(stored));
}

// A member that property browsers do not list.
MemberRow NotBrowsable(MemberRow row) {
  row.info.browsable = false;
  return row;
}

// An empty argument name stands for a method without an argument. The get and set pointers stay
// null and the store key stays empty, so StoredRows leaves methods out.
MemberRow Method(std::string_view name, VT result, std::string_view type_name,
                 CallResult (*call)(Kolvar&, const Value&, std::string_view),
                 std::string_view argument_name = "",
                 VT argument_type = VT::kNone, bool argument_in = false) {
  return {{name, MemberKind::kMethod, result, type_name, false, argument_name,
           argument_type, argument_in},
          nullptr,
          nullptr,
          call,
          {}};
}

// For commands that only succeed or fail: the argument is ignored and nothing is handed back
// beside the Boolean.
template <bool (Kolvar::*Command)()>
CallResult CallCommand(Kolvar& k, const Value&, std::string_view) {
  return {(k.*Command)(), {}};
}

template <bool (Kolvar::*Request)(float&)>
CallResult CallWeightRequest(Kolvar& k, const Value& argument,
                             std::string_view argument_name) {
  // The in-value is converted although these rows leave argument_in false, so passing text throws
  // before the request is made. With no argument the request starts from 0.
  float weight = InValue<float>(argument, argument_name);
  const bool ok = (k.*Request)(weight);
  // The weight goes back even when ok is false, so a caller has to look at the result before using
  // it.
  return {ok, weight};
}

// The position in this list is the slot order, while the number in each stored value is the store
// order, and the two differ: CommID comes after AbortListen here but is stored first, with order
// 1. Inserting or moving a row shifts the slots behind it; additions belong at the end of
// ExtendedRows.
std::vector<MemberRow> ClassicRows() {
  // clang-format off
  return {
    Method("AboutBox", VT::kNone, "", [](Kolvar& k, const Value&, std::string_view) {
      k.AboutBox();
      return CallResult{};
    }),
    Method("ScaleOpen", VT::kInt16, "Integer", [](Kolvar& k, const Value& a, std::string_view name) {
      // A named variable is needed because the argument is by reference: ScaleOpen works on it,
      // and its value after the call is returned beside the result. A missing argument is passed
      // as 0.
      int16_t connectassert = InValue<int16_t>(a, name);
      const int16_t result = k.ScaleOpen(connectassert);
      return CallResult{result, connectassert};
    }, "connectassert", VT::kInt16, /*argument_in=*/true),
    Property("CommType", VT::kInt32, "KV_COMMTYPE_ENUM",
             Get<&Kolvar::CommType>, Set<&Kolvar::SetCommType>,
             InField<&Impl::comm_type_>("CommType", 30)),
    ReadOnly("State", VT::kInt32, "Long", Get<&Kolvar::State>),
    ReadOnly("LocalHostName", VT::kString, "String",
             Get<&Kolvar::LocalHostName>),
    ReadOnly("LocalIP", VT::kString, "String", Get<&Kolvar::LocalIP>),
    ReadOnly("RemoteHostIP", VT::kString, "String",
             Get<&Kolvar::RemoteHostIP>),
    Property("LocalPort", VT::kInt32, "Long",
             Get<&Kolvar::LocalPort>, Set<&Kolvar::SetLocalPort>,
             InComponent("LocalPort", 27, int32_t{0},
               [](const Impl& i) -> PropertyValue {
                 return i.Winsock1->LocalPort();
               },
               [](Impl& i, const PropertyValue& v) {
                 // v holds an int32_t because the default above is int32_t{0}. Changing the type
                 // of one without the other makes std::get throw on loading.
                 i.Winsock1->SetLocalPort(std::get<int32_t>(v));
               })),
    Property("RemotePort", VT::kInt32, "Long",
             Get<&Kolvar::RemotePort>, Set<&Kolvar::SetRemotePort>,
             InComponent("RemotePort", 28, int32_t{0},
               [](const Impl& i) -> PropertyValue {
                 return i.Winsock1->RemotePort();
               },
               [](Impl& i, const PropertyValue& v) {
                 i.Winsock1->SetRemotePort(std::get<int32_t>(v));
               })),
    Property("RemoteHost", VT::kString, "String",
             Get<&Kolvar::RemoteHost>, Set<&Kolvar::SetRemoteHost>,
             InComponent("RemoteHost", 29, std::string(),
               [](const Impl& i) -> PropertyValue {
                 return i.Winsock1->RemoteHost();
               },
               [](Impl& i, const PropertyValue& v) {
                 i.Winsock1->SetRemoteHost(std::get<std::string>(v));
               })),
    Method("AbortListen", VT::kNone, "", [](Kolvar& k, const Value&, std::string_view) {
      k.AbortListen();
      return CallResult{};
    }),
    // Saved, never loaded: an identifier of the open port.
    Property("CommID", VT::kInt32, "Long",
             Get<&Kolvar::CommID>, Set<&Kolvar::SetCommID>,
             InComponent("CommID", 1, int32_t{0},
               [](const Impl& i) -> PropertyValue {
                 return i.MSComm1->CommID();
               })),
    Property("CommPort", VT::kInt16, "Integer",
             Get<&Kolvar::CommPort>, Set<&Kolvar::SetCommPort>,
             InComponent("CommPort", 2, int16_t{1},
               [](const Impl& i) -> PropertyValue {
                 return i.MSComm1->CommPort();
               },
               [](Impl& i, const PropertyValue& v) {
                 // The default of 1 reaches the component through ApplyComponentDefaults, not
                 // InitProperties. It has to stay an int16_t to match this std::get.
                 i.MSComm1->SetCommPort(std::get<int16_t>(v));
               })),
    Property("Settings", VT::kString, "String",
             Get<&Kolvar::Settings>, Set<&Kolvar::SetSettings>,
             InComponent("Settings", 3, std::string("9600,E,7,1"),
               [](const Impl& i) -> PropertyValue {
                 return i.MSComm1->Settings();
               },
               [](Impl& i, const PropertyValue& v) {
                 // With order 3 this runs just after CommPort with order 2, so the port number is
                 // already in the component when its settings arrive.
                 i.MSComm1->SetSettings(std::get<std::string>(v));
               })),
    Property("OpMode", VT::kInt32, "KV_OPMODE_ENUM",
             Get<&Kolvar::OpMode>, Set<&Kolvar::SetOpMode>,
             InField<&Impl::op_mode_>("OpMode", 9)),
    Property("SyncRate", VT::kInt32, "KV_SYNCRATE_ENUM",
             Get<&Kolvar::SyncRate>, Set<&Kolvar::SetSyncRate>,
             InField<&Impl::sync_rate_>("SyncRate", 10)),
    Property("WtNotification", VT::kInt32, "KV_NOTIFY_ENUM",
             Get<&Kolvar::WtNotification>, Set<&Kolvar::SetWtNotification>,
             InField<&Impl::reading_, &ScaleReading::wt_notification_>("WtNotification", 7)),
    Property("StatusNotification", VT::kInt32, "KV_STATUSNOTIFY_ENUM",
             Get<&Kolvar::StatusNotification>,
             Set<&Kolvar::SetStatusNotification>,
             InField<&Impl::reading_, &ScaleReading::status_notification_>("StatusNotification", 8)),
    ReadOnly("WtUnits", VT::kInt32, "KV_UOM_ENUM", Get<&Kolvar::WtUnits>,
             InField<&Impl::reading_, &ScaleReading::wt_units_>("WtUnits", 11)),
    ReadOnly("ScaleCommEvent", VT::kInt16, "Integer",
             Get<&Kolvar::ScaleCommEvent>,
             InField<&Impl::scale_comm_event_>("ScaleCommEvent", 5)),
    ReadOnly("FormattedWt", VT::kString, "String", Get<&Kolvar::FormattedWt>,
             InField<&Impl::reading_, &ScaleReading::formatted_wt_>("FormattedWt", 6)),
    NotBrowsable(ReadOnly("Wt", VT::kSingle, "Variant", Get<&Kolvar::Wt>,
                          InField<&Impl::reading_, &ScaleReading::wt_>("Wt", 12))),
    ReadOnly("ConnectStatus", VT::kInt16, "Integer",
             Get<&Kolvar::ConnectStatus>,
             InField<&Impl::connect_status_>("ConnectStatus", 13)),
    ReadOnly("InMotion", VT::kInt16, "Integer", Get<&Kolvar::InMotion>,
             InField<&Impl::reading_, &ScaleReading::in_motion_>("InMotion", 14)),
    ReadOnly("AtZero", VT::kInt16, "Integer", Get<&Kolvar::AtZero>,
             InField<&Impl::reading_, &ScaleReading::at_zero_>("AtZero", 15)),
    ReadOnly("RamError", VT::kInt16, "Integer", Get<&Kolvar::RamError>,
             InField<&Impl::reading_, &ScaleReading::ram_error_>("RamError", 16)),
    ReadOnly("EepromError", VT::kInt16, "Integer", Get<&Kolvar::EepromError>,
             InField<&Impl::reading_, &ScaleReading::eeprom_error_>("EepromError", 17)),
    ReadOnly("UnderCapacity", VT::kInt16, "Integer",
             Get<&Kolvar::UnderCapacity>,
             InField<&Impl::reading_, &ScaleReading::under_capacity_>("UnderCapacity", 18)),
    ReadOnly("OverCapacity", VT::kInt16, "Integer",
             Get<&Kolvar::OverCapacity>,
             InField<&Impl::reading_, &ScaleReading::over_capacity_>("OverCapacity", 19)),
    ReadOnly("RomError", VT::kInt16, "Integer", Get<&Kolvar::RomError>,
             InField<&Impl::reading_, &ScaleReading::rom_error_>("RomError", 20)),
    ReadOnly("CalibError", VT::kInt16, "Integer", Get<&Kolvar::CalibError>,
             InField<&Impl::reading_, &ScaleReading::calib_error_>("CalibError", 21)),
    ReadOnly("WtRange", VT::kInt32, "KV_RANGE_ENUM", Get<&Kolvar::WtRange>,
             InField<&Impl::reading_, &ScaleReading::wt_range_>("WtRange", 22)),
    ReadOnly("WtMode", VT::kInt32, "KV_MODE_ENUM", Get<&Kolvar::WtMode>,
             InField<&Impl::reading_, &ScaleReading::wt_mode_>("WtMode", 23)),
    ReadOnly("ZeroError", VT::kInt16, "Integer", Get<&Kolvar::ZeroError>,
             InField<&Impl::reading_, &ScaleReading::zero_error_>("ZeroError", 24)),
    ReadOnly("StatusChars", VT::kString, "String", Get<&Kolvar::StatusChars>,
             InField<&Impl::reading_, &ScaleReading::status_chars_>("StatusChars", 25)),
    ReadOnly("WtString", VT::kString, "String", Get<&Kolvar::WtString>,
             InField<&Impl::reading_, &ScaleReading::wt_string_>("WtString", 26)),
    Method("ZeroScale", VT::kBoolean, "Boolean",
           CallCommand<&Kolvar::ZeroScale>),
    Method("ChangeUnits", VT::kBoolean, "Boolean",
           CallCommand<&Kolvar::ChangeUnits>),
    Method("TareScale", VT::kBoolean, "Boolean",
           CallCommand<&Kolvar::TareScale>),
    Method("GetStatus", VT::kBoolean, "Boolean", [](Kolvar& k, const Value& a, std::string_view name) {
      // Converted like the weight arguments: a missing text starts empty, and a number is a type
      // mismatch before the control is asked.
      std::string status = InValue<std::string>(a, name);
      const bool ok = k.GetStatus(status);
      // The text is returned whether or not the call succeeded.
      return CallResult{ok, status};
    }, "pUserStatStr", VT::kString),
    Method("GetStdWt", VT::kBoolean, "Boolean",
           CallWeightRequest<&Kolvar::GetStdWt>, "pUserStdWt", VT::kSingle),
    Method("GetHiResWt", VT::kBoolean, "Boolean",
           CallWeightRequest<&Kolvar::GetHiResWt>, "pUserHiResWt",
           VT::kSingle),
    Method("GetMetroWt", VT::kBoolean, "Boolean",
           CallWeightRequest<&Kolvar::GetMetroWt>, "pUserMetroWt",
           VT::kSingle),
    // Beyond the classic interface, after its last slot.
    ReadOnly("LinkErrorNumber", VT::kInt32, "Long",
             Get<&Kolvar::LinkErrorNumber>),
    ReadOnly("LinkErrorText", VT::kString, "String",
             Get<&Kolvar::LinkErrorText>),
    Property("AutoReconnect", VT::kBoolean, "Boolean",
             Get<&Kolvar::AutoReconnect>, Set<&Kolvar::SetAutoReconnect>,
             InField<&Impl::auto_reconnect_>("AutoReconnect", 31)),
    Property("DevicePath", VT::kString, "String",
             Get<&Kolvar::DevicePath>, Set<&Kolvar::SetDevicePath>,
             InComponent("DevicePath", 32, std::string(),
               [](const Impl& i) -> PropertyValue {
                 return i.MSComm1->DevicePath();
               },
               [](Impl& i, const PropertyValue& v) {
                 // Order 32 places this after the other serial settings, so a loaded path is set
                 // when the port number and line settings are already in the component.
                 i.MSComm1->SetDevicePath(std::get<std::string>(v));
               })),
    // The serial component's own state, saved for the record only: loading
    // never opens a link.
    {{}, nullptr, nullptr, nullptr,
     InComponent("PortOpen", 4, false, [](const Impl& i) -> PropertyValue {
       // This row has a store key but no name and no get, set or call. Code walking MemberTable
       // meets it between the classic and the extended members and must test the name before using
       // those pointers.
       return i.MSComm1->PortOpen();
     })},
  };
  // clang-format on
}

// Beyond the classic interface, after its slots; stored after its keys, so
// a file saved before them loads as it did.
std::vector<MemberRow> ExtendedRows() {
  // clang-format off
  return {
    Property("SettleCount", VT::kInt16, "Integer",
             Get<&Kolvar::SettleCount>, Set<&Kolvar::SetSettleCount>,
             InCheckedField<&ScaleReading::CheckSettleCount, &Impl::reading_, &ScaleReading::settle_count_>(
               "SettleCount", 41, int16_t{0})),
    Property("SettleTime", VT::kInt32, "Long",
             Get<&Kolvar::SettleTime>, Set<&Kolvar::SetSettleTime>,
             InCheckedField<&ScaleReading::CheckSettleTime, &Impl::reading_, &ScaleReading::settle_time_ms_>(
               "SettleTime", 42, int32_t{0})),
    Property("SettleTolerance", VT::kSingle, "Single",
             Get<&Kolvar::SettleTolerance>, Set<&Kolvar::SetSettleTolerance>,
             InCheckedField<&ScaleReading::CheckSettleTolerance, &Impl::reading_, &ScaleReading::settle_tolerance_>(
               "SettleTolerance", 43, 1.0f)),
    // Truth values as AutoReconnect's; an Integer -1/0 that a file saved
    // before them holds loads as True/False.
    Property("SettleInUnits", VT::kBoolean, "Boolean",
             Get<&Kolvar::SettleInUnits>, Set<&Kolvar::SetSettleInUnits>,
             InField<&Impl::reading_, &ScaleReading::settle_in_units_>("SettleInUnits", 44)),
    Property("SettleZeroReturn", VT::kBoolean, "Boolean",
             Get<&Kolvar::SettleZeroReturn>, Set<&Kolvar::SetSettleZeroReturn>,
             InField<&Impl::reading_, &ScaleReading::settle_zero_return_>("SettleZeroReturn", 45)),
    ReadOnly("Settled", VT::kBoolean, "Boolean", Get<&Kolvar::Settled>),
    ReadOnly("RequestCount", VT::kInt32, "Long", Get<&Kolvar::RequestCount>),
    ReadOnly("GoodReplyCount", VT::kInt32, "Long",
             Get<&Kolvar::GoodReplyCount>),
    ReadOnly("TimeoutCount", VT::kInt32, "Long", Get<&Kolvar::TimeoutCount>),
    ReadOnly("MalformedReplyCount", VT::kInt32, "Long",
             Get<&Kolvar::MalformedReplyCount>),
    ReadOnly("RefusedReplyCount", VT::kInt32, "Long",
             Get<&Kolvar::RefusedReplyCount>),
    ReadOnly("LinkErrorCount", VT::kInt32, "Long",
             Get<&Kolvar::LinkErrorCount>),
    ReadOnly("ClosingCount", VT::kInt32, "Long", Get<&Kolvar::ClosingCount>),
    ReadOnly("ReconnectionCount", VT::kInt32, "Long",
             Get<&Kolvar::ReconnectionCount>),
    ReadOnly("LastRoundTrip", VT::kSingle, "Single",
             Get<&Kolvar::LastRoundTrip>),
    ReadOnly("RoundTrip99", VT::kSingle, "Single", Get<&Kolvar::RoundTrip99>),
    Method("ResetCounters", VT::kNone, "", [](Kolvar& k, const Value&, std::string_view) {
      // The counts listed above have no setter and no store key, so they cannot be assigned by
      // name and are not written out with the settings.
      k.ResetCounters();
      return CallResult{};
    }),
    Property("TraceFile", VT::kString, "String",
             Get<&Kolvar::TraceFile>, Set<&Kolvar::SetTraceFile>,
             {"TraceFile", 46, std::string(), false,
              [](const Impl& i) -> PropertyValue { return i.trace_.file(); },
              [](Impl& i, const PropertyValue& v) {
                // The trace object is reached through its methods, so no field path fits and the
                // stored value is written out by hand. As in_component is false, InitProperties
                // also calls this with the default when an instance is set up.
                i.trace_.Name(std::get<std::string>(v));
              }}),
    ReadOnly("TraceError", VT::kString, "String", Get<&Kolvar::TraceError>),
    Property("ConnectTimeout", VT::kSingle, "Single",
             Get<&Kolvar::ConnectTimeout>, Set<&Kolvar::SetConnectTimeout>,
             InCheckedField<&TcpLink::CheckConnectTimeout, &Impl::connect_timeout_>(
               "ConnectTimeout", 47, 0.0f)),
  };
  // clang-format on
}

// A function-local static is built once, on the first call, even if several threads arrive
// together. The vector must not grow or be reordered afterwards, since callers hold spans and row
// pointers into it.
const std::vector<MemberRow>& Rows() {
  static const std::vector<MemberRow> rows = [] {
    std::vector<MemberRow> all = ClassicRows();
    std::vector<MemberRow> extended = ExtendedRows();
    // Appending the second list as a whole leaves the classic members at their positions, and
    // moving the rows avoids copying their strings.
    all.insert(all.end(), std::make_move_iterator(extended.begin()),
               std::make_move_iterator(extended.end()));
    return all;
  }();
  return rows;
}

}  // namespace

// The span refers to the static vector, so callers may keep it and need not free anything.
std::span<const MemberRow> MemberTable() { return Rows(); }

// Searches row by row for an exact, case-sensitive match, so "wt" does not find "Wt". The returned
// pointer stays valid because the table does not change.
const MemberRow* FindMemberRow(std::string_view name) {
  // Without this, an empty name would match the nameless PortOpen row, and the caller would get a
  // row whose get, set and call are all null.
  if (name.empty()) return nullptr;
  for (const MemberRow& row : Rows()) {
    if (row.info.name == name) return &row;
  }
  return nullptr;
}

// Selects and sorts once, then hands out the same list. Setting defaults, reading and writing all
// walk it, so they share one order.
std::span<const MemberRow* const> StoredRows() {
  // Rows() completes while this list is being built, so at program exit the table is destroyed
  // after the pointers into it.
  static const std::vector<const MemberRow*> stored = [] {
    std::vector<const MemberRow*> rows;
    for (const MemberRow& row : Rows()) {
      // The key decides, not the name: State has a name but no key and is left out, while PortOpen
      // has a key but no name and is kept.
      if (!row.stored.key.empty()) rows.push_back(&row);
    }
    // std::sort does not keep equal elements in their original order, so each order number must be
    // used once. The result starts CommID 1, CommPort 2, Settings 3, PortOpen 4, and the extended
    // rows from 41 on follow DevicePath at 32.
    std::sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
      return a->stored.order < b->stored.order;
    });
    return rows;
  }();
  return stored;
}

}  // namespace kolvar
