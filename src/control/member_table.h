// The control's members, listed once: access by name, persistence and the
// values of a new instance are all driven by this table.
#pragma once

#include <span>
#include <string_view>

#include "control/kolvar_impl.h"
#include "kolvar/automation.h"
#include "kolvar/property_bag.h"

namespace kolvar {

// A value kept in the host's property store.
struct StoredValue {
  std::string_view key;  // empty: not persisted
  // Position in the store; saving and loading go in this order.
  int order = 0;
  // The default given to the store on both writing and reading; its type is
  // the type stored, and loading converts to it.
  PropertyValue default_value;
  // Straight into a link component: loaded without PropertyChanged and left
  // alone by a new instance, which keeps what the component was created
  // with.
  bool in_component = false;
  PropertyValue (*save)(const Kolvar::Impl&) = nullptr;
  // Puts a converted value in place; nullptr for a value that is saved only.
  void (*load)(Kolvar::Impl&, const PropertyValue&) = nullptr;
};

struct MemberRow {
  // An empty name: a stored value that is no member of the control.
  MemberInfo info;
  Value (*get)(const Kolvar&) = nullptr;
  void (*set)(Kolvar&, const Value&, std::string_view name) = nullptr;
  // Given the in-value of the by-reference argument and its name.
  CallResult (*call)(Kolvar&, const Value& argument,
                     std::string_view argument_name) = nullptr;
  StoredValue stored;
};

// In slot order.
std::span<const MemberRow> MemberTable();
// The member of that name, or nullptr.
const MemberRow* FindMemberRow(std::string_view name);
// The persisted rows, in store order.
std::span<const MemberRow* const> StoredRows();

}  // namespace kolvar
