// The type library in kolvar_ocx.dll against the member table and against
// the identifiers released with it: GUIDs and DISPIDs never change, the
// slots follow the member table's order, and each member's types and
// flags are the table's.
#include <gtest/gtest.h>
#include <oaidl.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kolvar/automation.h"

namespace kolvar {
namespace {

// Released with the first type library: never to change.
constexpr GUID kLibrary = {0x91b8b311,
                           0xb02b,
                           0x4836,
                           {0x91, 0x99, 0x14, 0xc8, 0x6e, 0x0e, 0xe8, 0xf2}};
// SetUp finds the type info under test by this GUID, so a changed value stops every test of the
// fixture before its body.
constexpr GUID kInterface = {0x396bd86a,
                             0x6b45,
                             0x4267,
                             {0x96, 0x1c, 0x27, 0x6b, 0x45, 0x2d, 0x45, 0x90}};
// The events interface, named with two leading underscores where the main interface has one.
constexpr GUID kEvents = {0x6c47c334,
                          0x2509,
                          0x4dfc,
                          {0xa2, 0xda, 0xd0, 0x2e, 0x74, 0xb4, 0x29, 0xaa}};
constexpr GUID kClass = {0x6884d016,
                         0xf4d3,
                         0x4a10,
                         {0x92, 0xec, 0x63, 0x90, 0x1a, 0x67, 0x0e, 0x0f}};

// A member name with the number it must keep. Clients built against the library may have the
// DISPID compiled in and call by number alone, so a renumbered member would break them without any
// error at build time.
struct Pinned {
  const char* name;
  DISPID id;
};
// _Kolvar's DISPIDs as released.
const std::vector<Pinned>& PinnedDispids() {
  // The numbers are literals rather than computed from Members(), so reordering the member table
  // cannot shift the expectation along with the library. They run from 1 to 67 without a gap; a
  // new member needs a row here too, or the size check in KeepsItsDispids fails.
  static const std::vector<Pinned> pinned = {{"AboutBox", 1},
                                             {"ScaleOpen", 2},
                                             {"CommType", 3},
                                             {"State", 4},
                                             {"LocalHostName", 5},
                                             {"LocalIP", 6},
                                             {"RemoteHostIP", 7},
                                             {"LocalPort", 8},
                                             {"RemotePort", 9},
                                             {"RemoteHost", 10},
                                             {"AbortListen", 11},
                                             {"CommID", 12},
                                             {"CommPort", 13},
                                             {"Settings", 14},
                                             {"OpMode", 15},
                                             {"SyncRate", 16},
                                             {"WtNotification", 17},
                                             {"StatusNotification", 18},
                                             {"WtUnits", 19},
                                             {"ScaleCommEvent", 20},
                                             {"FormattedWt", 21},
                                             {"Wt", 22},
                                             {"ConnectStatus", 23},
                                             {"InMotion", 24},
                                             {"AtZero", 25},
                                             {"RamError", 26},
                                             {"EepromError", 27},
                                             {"UnderCapacity", 28},
                                             {"OverCapacity", 29},
                                             {"RomError", 30},
                                             {"CalibError", 31},
                                             {"WtRange", 32},
                                             {"WtMode", 33},
                                             {"ZeroError", 34},
                                             {"StatusChars", 35},
                                             {"WtString", 36},
                                             {"ZeroScale", 37},
                                             {"ChangeUnits", 38},
                                             {"TareScale", 39},
                                             {"GetStatus", 40},
                                             {"GetStdWt", 41},
                                             {"GetHiResWt", 42},
                                             {"GetMetroWt", 43},
                                             {"LinkErrorNumber", 44},
                                             {"LinkErrorText", 45},
                                             {"AutoReconnect", 46},
                                             {"DevicePath", 47},
                                             {"SettleCount", 48},
                                             {"SettleTime", 49},
                                             {"SettleTolerance", 50},
                                             {"SettleInUnits", 51},
                                             {"SettleZeroReturn", 52},
                                             {"Settled", 53},
                                             {"RequestCount", 54},
                                             {"GoodReplyCount", 55},
                                             {"TimeoutCount", 56},
                                             {"MalformedReplyCount", 57},
                                             {"RefusedReplyCount", 58},
                                             {"LinkErrorCount", 59},
                                             {"ClosingCount", 60},
                                             {"ReconnectionCount", 61},
                                             {"LastRoundTrip", 62},
                                             {"RoundTrip99", 63},
                                             {"ResetCounters", 64},
                                             {"TraceFile", 65},
                                             {"TraceError", 66},
                                             {"ConnectTimeout", 67}};
  return pinned;
}

// Widens char by char with no code page conversion, so the text must be ASCII, as the member names
// are.
std::wstring Wide(std::string_view text) {
  return std::wstring(text.begin(), text.end());
}

// Keeps the low byte of each character, enough for ASCII names. SysStringLen gives 0 for a null
// BSTR, which therefore yields an empty string. The caller still has to free the BSTR.
std::string Narrow(BSTR text) {
  std::string narrow;
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    narrow += static_cast<char>(text[i]);
  }
  return narrow;
}

// Loads the library and the type info of _Kolvar afresh for each test and releases both
// afterwards.
class TypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use library_ and
    // dispatch_ without checking them for null.
    const char* dll = std::getenv("KOLVAR_TEST_OCX");
    ASSERT_NE(dll, nullptr) << "KOLVAR_TEST_OCX names kolvar_ocx.dll";
    // REGKIND_NONE loads the library without registering it, so a test run leaves the registry as
    // it was.
    ASSERT_EQ(LoadTypeLibEx(Wide(dll).c_str(), REGKIND_NONE, &library_), S_OK);
    ASSERT_EQ(library_->GetTypeInfoOfGuid(kInterface, &dispatch_), S_OK);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early, and then one or both pointers are still null.
    if (dispatch_ != nullptr) dispatch_->Release();
    if (library_ != nullptr) library_->Release();
  }

  // The HRESULT is not looked at: an unknown name leaves DISPID_UNKNOWN, which is -1 and matches
  // no pinned number, so the caller's comparison reports it.
  DISPID IdOf(std::string_view name) {
    // GetIDsOfNames takes pointers to non-const, terminated wide strings, which a string_view
    // cannot supply; this local copy can.
    std::wstring wide = Wide(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    dispatch_->GetIDsOfNames(names, 1, &id);
    return id;
  }

  ITypeLib* library_ = nullptr;
  ITypeInfo* dispatch_ = nullptr;
};

TEST_F(TypeLibrary, KeepsItsGuids) {
  TLIBATTR* attributes = nullptr;
  // The attributes belong to the library and go back through ReleaseTLibAttr. The check in between
  // is an EXPECT, so a wrong GUID does not skip the release.
  ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, kLibrary));
  library_->ReleaseTLibAttr(attributes);
  struct Expected {
    GUID guid;
    const char* name;
    TYPEKIND kind;
  };
  // A dual interface looked up by its GUID presents its dispatch side, hence TKIND_DISPATCH for
  // _Kolvar although it also has a vtable.
  for (const Expected& e : {Expected{kInterface, "_Kolvar", TKIND_DISPATCH},
                            Expected{kEvents, "__Kolvar", TKIND_DISPATCH},
                            Expected{kClass, "Kolvar", TKIND_COCLASS}}) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(e.guid, &info), S_OK) << e.name;
    BSTR name = nullptr;
    // MEMBERID_NIL asks for the name of the type itself instead of one of its members. The
    // returned BSTR is the caller's to free.
    info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(Narrow(name), e.name);
    SysFreeString(name);
    TYPEATTR* attributes = nullptr;
    info->GetTypeAttr(&attributes);
    EXPECT_EQ(attributes->typekind, e.kind) << e.name;
    info->ReleaseTypeAttr(attributes);
    info->Release();
  }
}

TEST_F(TypeLibrary, KeepsItsDispids) {
  // The loop below walks just the pinned names, so a member added to the table alone would go
  // unnoticed without this comparison of sizes.
  ASSERT_EQ(PinnedDispids().size(), Members().size());
  for (const Pinned& p : PinnedDispids()) {
    EXPECT_EQ(IdOf(p.name), p.id) << p.name;
  }
}

// The vtable of the dual interface, in slot order after IDispatch's seven,
// names the member table's members in its order, each with its types.
TEST_F(TypeLibrary, SlotsFollowTheMemberTable) {
  // Index -1 asks a dual dispinterface for its vtable counterpart; the call fails when the
  // interface is not dual. The reference must then be resolved by GetRefTypeInfo.
  HREFTYPE vtable_ref = 0;
  ASSERT_EQ(dispatch_->GetRefTypeOfImplType(-1, &vtable_ref), S_OK)
      << "_Kolvar is a dual interface";
  ITypeInfo* vtable = nullptr;
  ASSERT_EQ(dispatch_->GetRefTypeInfo(vtable_ref, &vtable), S_OK);
  TYPEATTR* attributes = nullptr;
  vtable->GetTypeAttr(&attributes);
  // Copied out because the attributes are released before the loop. It counts the interface's own
  // functions, not those inherited from IDispatch, so index 0 is the first member's slot.
  const WORD count = attributes->cFuncs;
  vtable->ReleaseTypeAttr(attributes);

  // What the comparison needs from a FUNCDESC, held as plain values so that the descriptor can be
  // released within the loop.
  struct Slot {
    std::string name;
    INVOKEKIND kind;
    VARTYPE type;      // the result's, or for a setter its argument's
    VARTYPE argument;  // a method's by-reference argument's, or VT_EMPTY
    bool browsable;
  };
  std::vector<Slot> slots;
  for (WORD i = 0; i < count; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(i, &f), S_OK);
    BSTR name = nullptr;
    UINT got = 0;
    // Room for one name fetches the member's own and leaves out the parameters'. A getter and its
    // setter share a memid, so both slots get the property's name.
    vtable->GetNames(f->memid, &name, 1, &got);
    Slot slot{Narrow(name), f->invkind, VT_EMPTY, VT_EMPTY,
              (f->wFuncFlags & FUNCFLAG_FNONBROWSABLE) == 0};
    SysFreeString(name);
    // The last parameter of a getter or a method with a result is its
    // [out, retval]; a method's first, when it has two, its [in, out].
    auto pointee = [&](const ELEMDESC& e) {
      // Strips one level of pointer: a VT_PTR to VT_BSTR gives VT_BSTR. A type that is not a
      // pointer is returned unchanged.
      if (e.tdesc.vt != VT_PTR) return e.tdesc.vt;
      return e.tdesc.lptdesc->vt;
    };
    if (f->invkind == INVOKE_PROPERTYPUT) {
      // A setter receives its value directly, so its type is read without going through pointee.
      slot.type = f->lprgelemdescParam[0].tdesc.vt;
    } else if (f->cParams > 0) {
      slot.type = pointee(f->lprgelemdescParam[f->cParams - 1]);
      // A method's single parameter may be its result or an argument; the retval flag tells which.
      // Without the flag there is no result, and the type returns to VT_EMPTY, which is what kNone
      // maps to.
      if (f->invkind == INVOKE_FUNC && f->cParams == 1 &&
          (f->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) ==
              0) {
        slot.type = VT_EMPTY;
      }
      // For a method whose parameters point to VT_R4 and then VT_I2, argument becomes VT_R4 and
      // type VT_I2.
      if (f->cParams == 2) slot.argument = pointee(f->lprgelemdescParam[0]);
    }
    slots.push_back(slot);
    vtable->ReleaseFuncDesc(f);
  }
  vtable->Release();

  // An enumeration is a user-defined type; Wt is a Variant.
  auto expected_type = [](const MemberInfo& m) -> VARTYPE {
    // The type name is tested before the switch so that it wins over m.type: a KV_ name expects
    // VT_USERDEFINED whatever value type the table gives.
    if (m.type_name.starts_with("KV_")) return VT_USERDEFINED;
    if (m.type_name == "Variant") return VT_VARIANT;
    switch (m.type) {
      case ValueType::kNone: return VT_EMPTY;
      case ValueType::kBoolean: return VT_BOOL;
      case ValueType::kInt16: return VT_I2;
      case ValueType::kInt32: return VT_I4;
      case ValueType::kSingle: return VT_R4;
      case ValueType::kString: return VT_BSTR;
    }
    // Reached by a value outside the listed cases; no real slot has this type, so the comparison
    // fails visibly.
    return VT_ILLEGAL;
  };
  auto vt_of = [](ValueType t) -> VARTYPE {
    // Method arguments use the plain mapping, without the enumeration and Variant exceptions of
    // expected_type.
    switch (t) {
      case ValueType::kNone: return VT_EMPTY;
      case ValueType::kBoolean: return VT_BOOL;
      case ValueType::kInt16: return VT_I2;
      case ValueType::kInt32: return VT_I4;
      case ValueType::kSingle: return VT_R4;
      case ValueType::kString: return VT_BSTR;
    }
    return VT_ILLEGAL;
  };
  // The next unread slot. A method or read-only property takes one, a writable property two: a
  // read-only property, a writable one and a method fill slots 0, 1 to 2, and 3, leaving next at
  // 4.
  size_t next = 0;
  for (const MemberInfo& m : Members()) {
    const std::string name(m.name);
    // Fatal, as the following line indexes slots. The name checks are not, so one missing slot
    // also shows up as mismatches for the members after it.
    ASSERT_LT(next, slots.size()) << name << " has no slot";
    const Slot& first = slots[next];
    EXPECT_EQ(first.name, name) << "slot " << next;
    EXPECT_EQ(first.type, expected_type(m)) << name;
    EXPECT_EQ(first.browsable, m.browsable) << name;
    if (m.kind == MemberKind::kMethod) {
      EXPECT_EQ(first.kind, INVOKE_FUNC) << name;
      EXPECT_EQ(first.argument, vt_of(m.argument_type)) << name;
      ++next;
      continue;
    }
    EXPECT_EQ(first.kind, INVOKE_PROPERTYGET) << name;
    ++next;
    if (m.writable) {
      // The setter has to come directly after its getter, and the bound is checked again because
      // next has moved.
      ASSERT_LT(next, slots.size()) << name << " has no setter";
      EXPECT_EQ(slots[next].name, name);
      EXPECT_EQ(slots[next].kind, INVOKE_PROPERTYPUT) << name;
      EXPECT_EQ(slots[next].type, expected_type(m)) << name;
      ++next;
    }
  }
  // The loop proves that each member has its slots; this proves that the interface has no extra
  // ones at the end.
  EXPECT_EQ(next, slots.size()) << "slots beyond the member table";
}

}  // namespace
}  // namespace kolvar
