/*
 * Checks the access to the control by member name: the table that Members() returns, and
 * GetProperty, SetProperty and CallMethod, which take a name from it. The first tests compare the
 * table with what a control really hands back, so a member's declared type, order and flags can't
 * drift from its behaviour. The later ones pass values in through names, read them back through
 * the typed getters, and check which error number each kind of misuse raises. Each test that needs
 * a control builds its own on a FakeHost, so nothing carries over between tests.
 */
#include "kolvar/automation.h"

#include <gtest/gtest.h>

#include "kolvar/error.h"
#include "support/fake_host.h"

namespace kolvar {
namespace {

TEST(Automation, MembersAreInSlotOrder) {
  std::vector<std::string_view> names;
  for (const MemberInfo& m : Members()) names.push_back(m.name);
  // Position counts as well as presence: the vectors are compared whole, so AboutBox must be at
  // index 0 and GetMetroWt at 42. A member added to the table fails here until it is listed in its
  // place.
  std::vector<std::string_view> expected = {
      "AboutBox",       "ScaleOpen",
      "CommType",       "State",
      "LocalHostName",  "LocalIP",
      "RemoteHostIP",   "LocalPort",
      "RemotePort",     "RemoteHost",
      "AbortListen",    "CommID",
      "CommPort",       "Settings",
      "OpMode",         "SyncRate",
      "WtNotification", "StatusNotification",
      "WtUnits",        "ScaleCommEvent",
      "FormattedWt",    "Wt",
      "ConnectStatus",  "InMotion",
      "AtZero",         "RamError",
      "EepromError",    "UnderCapacity",
      "OverCapacity",   "RomError",
      "CalibError",     "WtRange",
      "WtMode",         "ZeroError",
      "StatusChars",    "WtString",
      "ZeroScale",      "ChangeUnits",
      "TareScale",      "GetStatus",
      "GetStdWt",       "GetHiResWt",
      "GetMetroWt"};
  // Beyond the classic interface, after its slots.
  const std::vector<std::string_view> extended = {
      "LinkErrorNumber", "LinkErrorText",       "AutoReconnect",
      "DevicePath",      "SettleCount",         "SettleTime",
      "SettleTolerance", "SettleInUnits",       "SettleZeroReturn",
      "Settled",         "RequestCount",        "GoodReplyCount",
      "TimeoutCount",    "MalformedReplyCount", "RefusedReplyCount",
      "LinkErrorCount",  "ClosingCount",        "ReconnectionCount",
      "LastRoundTrip",   "RoundTrip99",         "ResetCounters",
      "TraceFile",       "TraceError",          "ConnectTimeout"};
  // Appending keeps the classic 43 at their positions; LinkErrorNumber follows at index 43.
  expected.insert(expected.end(), extended.begin(), extended.end());
  EXPECT_EQ(names, expected);
}

TEST(Automation, EveryPropertyReadsByNameWithItsType) {
  // The host is declared before the control in these tests, so it is destroyed after it.
  testing::FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  for (const MemberInfo& m : Members()) {
    // Methods are skipped because GetProperty answers a method's name with kNoSuchMember.
    if (m.kind != MemberKind::kProperty) continue;
    const Value v = GetProperty(k, m.name);
    // These are the positions of the alternatives inside Value, so reordering them breaks this
    // mapping. Any type without a branch of its own is expected at 6.
    const std::size_t expected_index = m.type == ValueType::kBoolean  ? 1
                                       : m.type == ValueType::kInt16  ? 2
                                       : m.type == ValueType::kInt32  ? 3
                                       : m.type == ValueType::kSingle ? 4
                                                                      : 6;
    EXPECT_EQ(v.index(), expected_index) << m.name;
  }
}

TEST(Automation, OnlyWtIsHiddenFromPropertyBrowsers) {
  for (const MemberInfo& m : Members()) {
    // Comparing the two truth values tests both directions: Wt must be hidden, and every other
    // member must be shown.
    EXPECT_EQ(m.browsable, m.name != "Wt") << m.name;
  }
}

// Every truth-valued member beyond the classic ones is Boolean, and takes
// true and false (or any number, nonzero being True) by name.
TEST(Automation, NewTruthValuesAreBoolean) {
  testing::FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  for (const char* name :
       {"AutoReconnect", "SettleInUnits", "SettleZeroReturn", "Settled"}) {
    const MemberInfo* m = FindMember(name);
    // Stops the test on an unknown name, before the pointer is used below.
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->type, ValueType::kBoolean) << name;
    EXPECT_EQ(m->type_name, "Boolean") << name;
    EXPECT_EQ(GetProperty(k, name), Value(false)) << name;
    // A read-only member is checked for its starting value only, since setting it would raise
    // kPropertyReadOnly.
    if (!m->writable) continue;
    SetProperty(k, name, true);
    EXPECT_EQ(GetProperty(k, name), Value(true)) << name;
    // The sets alternate true, 0.0, -1.0, so each one has to change the stored value to pass.
    // Value(false) also requires a bool to come back, not the number that was put in.
    SetProperty(k, name, 0.0);
    EXPECT_EQ(GetProperty(k, name), Value(false)) << name;
    SetProperty(k, name, -1.0);
    EXPECT_EQ(GetProperty(k, name), Value(true)) << name;
  }
}

TEST(Automation, SetsAndCallsByName) {
  testing::FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  // Numbers may arrive wider than the property: a double 3.0 ends as port 3, and an int32_t 2 as
  // kvTCPServer.
  SetProperty(k, "CommPort", 3.0);
  SetProperty(k, "RemoteHost", std::string("scale.local"));
  SetProperty(k, "CommType", int32_t{2});
  EXPECT_EQ(k.CommPort(), 3);
  EXPECT_EQ(k.RemoteHost(), "scale.local");
  EXPECT_EQ(k.CommType(), kvTCPServer);

  k.SetCommType(9);  // no link: the command fails at once
  const CallResult r = CallMethod(k, "GetStdWt", 5.0);
  EXPECT_EQ(std::get<bool>(r.result), false);
  // The 5.0 passed in does not survive: a failed weight command hands back 0.0f in the argument,
  // so a caller must look at the result first.
  EXPECT_EQ(std::get<float>(r.argument), 0.0f);
  const CallResult open = CallMethod(k, "ScaleOpen", -1.0);
  EXPECT_EQ(std::get<int16_t>(open.result), 0);
  // ScaleOpen leaves its argument as it was, -1, and reports the link as not open through the
  // result alone.
  EXPECT_EQ(std::get<int16_t>(open.argument), -1);
}

TEST(Automation, BadNamesTypesAndReadOnlyPropertiesAreErrors) {
  testing::FakeHost host;
  Kolvar k(host);
  // The lambdas hold the control by reference and run only in the loop below, one after another on
  // the same control.
  struct BadUse {
    std::function<void()> use;
    int32_t number;
  };
  // Names are case-sensitive, so "wt" is unknown. A number must be whole for an integer property:
  // 1.5 is a type mismatch, while 40000.0 is whole but above 32767 and so an overflow.
  const std::vector<BadUse> cases = {
      {[&] { GetProperty(k, "wt"); }, error_number::kNoSuchMember},
      {[&] { GetProperty(k, "ZeroScale"); }, error_number::kNoSuchMember},
      {[&] { CallMethod(k, "Wt"); }, error_number::kNoSuchMember},
      {[&] { SetProperty(k, "Wt", 1.0); }, error_number::kPropertyReadOnly},
      {[&] { SetProperty(k, "CommPort", std::string("1")); },
       error_number::kTypeMismatch},
      {[&] { SetProperty(k, "CommPort", 1.5); }, error_number::kTypeMismatch},
      {[&] { SetProperty(k, "CommPort", 40000.0); }, error_number::kOverflow},
      {[&] { SetProperty(k, "Settings", 1.0); }, error_number::kTypeMismatch},
      {[&] { CallMethod(k, "GetStatus", 1.0); }, error_number::kTypeMismatch},
      {[&] { CallMethod(k, "ScaleOpen"); }, error_number::kArgumentNotOptional},
      {[&] { SetProperty(k, "LinkErrorText", std::string()); },
       error_number::kPropertyReadOnly},
      {[&] { SetProperty(k, "LinkErrorNumber", 0.0); },
       error_number::kPropertyReadOnly},
      {[&] { SetProperty(k, "AutoReconnect", std::string("yes")); },
       error_number::kTypeMismatch},
      {[&] { SetProperty(k, "DevicePath", 1.0); }, error_number::kTypeMismatch},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    try {
      cases[i].use();
      // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << "case " << i << " raised nothing";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), cases[i].number)
          << "case " << i << ": " << e.what();
    }
  }
}

// Only ScaleOpen reads its argument's in-value (open or close); the others
// only write theirs, so a call may leave it out.
TEST(Automation, OnlyScaleOpenNeedsItsInValue) {
  for (const MemberInfo& m : Members()) {
    // Holds for properties too: none of them may claim an in-value.
    EXPECT_EQ(m.argument_in, m.name == "ScaleOpen") << m.name;
    if (m.argument_in) {
      EXPECT_NE(m.argument_type, ValueType::kNone) << m.name;
    }
  }
  testing::FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  k.SetCommType(9);  // no link: the commands fail at once
  for (const char* method : {"GetStatus", "GetStdWt", "GetHiResWt",
                             "GetMetroWt", "ZeroScale", "AbortListen"}) {
    EXPECT_NO_THROW(CallMethod(k, method)) << method;
  }
  // A missing in-value never reaches the method.
  host.property_changes.clear();
  EXPECT_THROW(CallMethod(k, "ScaleOpen"), Error);
  // The log was emptied after SetCommType, which writes an entry itself, so any entry now would
  // come from the refused call.
  EXPECT_TRUE(host.property_changes.empty());
}

}  // namespace
}  // namespace kolvar
