/*
 * Reaches the control's properties and methods by name, for callers that know them only as text. A
 * name is looked up in the member table, and the row found holds the functions that get, set or
 * call on the Kolvar passed in. Failed lookups, writes to read-only properties and missing
 * arguments end as an Error before the row's function runs.
 */
#include "kolvar/automation.h"

#include <vector>

#include "base/byte_quoting.h"
#include "control/member_table.h"
#include "kolvar/error.h"

namespace kolvar {
namespace {

// A name that exists but is of the other kind counts as not found, so a method cannot be read as a
// property.
const MemberRow& RequireRow(std::string_view name, MemberKind kind) {
  const MemberRow* row = FindMemberRow(name);
  if (row == nullptr || row->info.kind != kind) {
    throw Error(error_number::kNoSuchMember,
                std::string(kind == MemberKind::kMethod ? "No method "
                                                        : "No property ") +
                    "named " + QuoteBytes(name) +
                    " in the control's interface (names are case-sensitive)");
  }
  return *row;
}

}  // namespace

std::span<const MemberInfo> Members() {
  // Built once, at the first call, and never changed, so spans and pointers into it stay valid.
  // Rows without a name are left out.
  static const std::vector<MemberInfo> members = [] {
    std::vector<MemberInfo> infos;
    for (const MemberRow& row : MemberTable()) {
      if (!row.info.name.empty()) infos.push_back(row.info);
    }
    return infos;
  }();
  return members;
}

const MemberInfo* FindMember(std::string_view name) {
  for (const MemberInfo& member : Members()) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

const MemberInfo& RequireMember(std::string_view name, MemberKind kind) {
  // The row's info is looked up again in Members(), so the reference returned is to the same list
  // that Members() shows.
  return *FindMember(RequireRow(name, kind).info.name);
}

Value GetProperty(Kolvar& k, std::string_view name) {
  return RequireRow(name, MemberKind::kProperty).get(k);
}

void SetProperty(Kolvar& k, std::string_view name, const Value& value) {
  const MemberRow& row = RequireRow(name, MemberKind::kProperty);
  // A row without a setter is what marks a property as read-only.
  if (row.set == nullptr) {
    throw Error(error_number::kPropertyReadOnly,
                "Property is read-only: " + QuoteBytes(name));
  }
  row.set(k, value, row.info.name);
}

CallResult CallMethod(Kolvar& k, std::string_view name, const Value& argument) {
  const MemberRow& row = RequireRow(name, MemberKind::kMethod);
  // Only a method that reads its argument insists on one; for the others an empty Value goes on to
  // the row's function.
  if (row.info.argument_in &&
      std::holds_alternative<std::monostate>(argument)) {
    throw Error(error_number::kArgumentNotOptional,
                "Argument not optional: " + QuoteBytes(name) +
                    " reads the in-value of its argument " +
                    std::string(row.info.argument_name) + "; give one");
  }
  return row.call(k, argument, row.info.argument_name);
}

}  // namespace kolvar
