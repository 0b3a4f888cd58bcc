// kolvar_ocx.dll as a registered COM class, from C++ on an apartment
// thread, against the simulated scale whose port KOLVAR_TEST_SIM_PORT
// gives: early bound through the widl header's _Kolvar, late bound through
// IDispatch with typed by-reference arguments, errors as IErrorInfo, and
// OnScaleComm found the way a script host finds it.
#include <gtest/gtest.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kolvar_ocx.h"

namespace {

// The HRESULT of the control's error number, as Err.Number reads it.
constexpr HRESULT ControlError(int number) {
  // Puts the number into the low word of the control facility's code: 380 is 0x17C and gives
  // 0x800A017C.
  return static_cast<HRESULT>(0x800A0000u | static_cast<unsigned>(number));
}

// GetErrorInfo hands over the thread's error object and clears it, so this has to follow the
// failed call directly, and a second call finds nothing. The caller owns both the object and the
// string and frees them here.
std::wstring ErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return L"";
  BSTR text = nullptr;
  info->GetDescription(&text);
  std::wstring description(text != nullptr ? text : L"");
  SysFreeString(text);
  info->Release();
  return description;
}

// Cuts each wide character down to one char, which keeps ASCII only; enough for the text of a
// failure message.
std::string Narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// An event sink as a script host makes one: a plain IDispatch that counts
// the calls of one DISPID and, inside each, reads ScaleCommEvent back from
// the control.
class Sink : public IDispatch {
 public:
  // The control is kept without a reference, so that the sink doesn't keep it alive; whoever makes
  // the sink has to see that the control outlives its calls.
  Sink(DISPID event, _Kolvar* control) : event_(event), control_(control) {}
  // Answers to the event interface as well, with the same pointer: a dispinterface has no slots of
  // its own and is called through IDispatch::Invoke.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, DIID___Kolvar)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  // Only counts and never deletes, because sinks live on the test's stack. The count starts at 1
  // for the test itself.
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    // The sink describes nothing about itself; a caller has to know the event's DISPID beforehand.
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                      EXCEPINFO*, UINT*) override {
    if (id != event_) return DISP_E_MEMBERNOTFOUND;
    // Counted before the control is asked, so a call shows even if reading the code back fails.
    // last_code then keeps its old value.
    ++calls;
    short code = 0;
    if (SUCCEEDED(control_->get_ScaleCommEvent(&code))) last_code = code;
    return S_OK;
  }

  // 1 means that nobody but the test still holds the sink.
  ULONG references() const { return references_; }

  int calls = 0;
  short last_code = 0;

 private:
  ULONG references_ = 1;
  DISPID event_;
  _Kolvar* control_;
};

// A container's property bag, as a form keeps one: the values written, in
// the order written.
class Bag : public IPropertyBag {
 public:
  // Write made copies of its own, strings included, and they are freed here.
  ~Bag() {
    for (auto& [key, value] : values) VariantClear(&value);
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag)) {
      *out = static_cast<IPropertyBag*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed numbers, as the bag lives on the stack and outlasts its users; nothing may rely on the
  // count.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Copies the stored value in the type it was written in, whatever type the caller's VARIANT asks
  // for. VariantCopy clears the target first, so that has to be a valid VARIANT. A name that isn't
  // stored returns an error.
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    for (auto& [key, stored] : values) {
      if (key == name) return VariantCopy(value, &stored);
    }
    return E_INVALIDARG;
  }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
    VARIANT copy;
    VariantInit(&copy);
    // A deep copy, since the VARIANT and its string still belong to the caller after the call.
    VariantCopy(&copy, value);
    // Appends without looking for the name: if one is written twice, Read and Find give the first.
    values.emplace_back(name, copy);
    return S_OK;
  }
  const VARIANT* Find(const std::wstring& name) const {
    for (const auto& [key, stored] : values) {
      if (key == name) return &stored;
    }
    return nullptr;
  }
  // The order of writing as a number. A missing name gives -1, which would compare as coming
  // before all others, so a test should first make sure that the name is there.
  int Position(const std::wstring& name) const {
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].first == name) return static_cast<int>(i);
    }
    return -1;
  }

  // A list and not a map, because the order of writing is itself under test.
  std::vector<std::pair<std::wstring, VARIANT>> values;
};

// Gives each test its own apartment and a new control made through the registry, as a client would
// get it. Open is left to the tests, since some need a control without a link.
class ComClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Exactly S_OK: S_FALSE would mean that COM was already initialized on this thread, so an
    // earlier test had left it so.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(L"Kolvar.Kolvar", &clsid), S_OK)
        << "Kolvar.Kolvar is not registered";
    ASSERT_TRUE(IsEqualCLSID(clsid, CLSID_Kolvar));
    ASSERT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__Kolvar,
                         reinterpret_cast<void**>(&control_)),
        S_OK);
  }
  void TearDown() override {
    // Before CoUninitialize, which may unload the DLL that the control's code is in. The pointer
    // is still null if SetUp stopped early.
    if (control_ != nullptr) control_->Release();
    CoUninitialize();
  }

  // Opens the link to the simulated scale, with a weight event each reply.
  void Open() {
    const char* port = std::getenv("KOLVAR_TEST_SIM_PORT");
    ASSERT_NE(port, nullptr) << "KOLVAR_TEST_SIM_PORT gives the scale";
    ASSERT_EQ(control_->put_CommType(kvTCPClient), S_OK);
    BSTR host = SysAllocString(L"127.0.0.1");
    ASSERT_EQ(control_->put_RemoteHost(host), S_OK);
    // An input string stays the caller's, so it is freed once the setter has returned.
    SysFreeString(host);
    ASSERT_EQ(control_->put_RemotePort(std::atol(port)), S_OK);
    ASSERT_EQ(control_->put_WtNotification(kvEveryWeight), S_OK);
    // ScaleOpen takes its argument by address, so it needs a variable and not a constant.
    short connect = -1;
    short result = 0;
    ASSERT_EQ(control_->ScaleOpen(&connect, &result), S_OK)
        << Narrow(ErrorDescription());
    ASSERT_EQ(result, 1) << "port " << port;
  }

  _Kolvar* control_ = nullptr;
};

TEST_F(ComClient, EarlyBoundSlotsReadAWeight) {
  Open();
  float weight = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The HRESULT says whether the call itself went through; what the method returns comes in the
  // last argument.
  ASSERT_EQ(control_->GetStdWt(&weight, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_NEAR(weight, 5.51f, 0.001f);
  VARIANT wt;
  VariantInit(&wt);
  ASSERT_EQ(control_->get_Wt(&wt), S_OK);
  // Wt is handed out as a VARIANT, so the type inside is part of what a client sees: a Single, not
  // a Double.
  EXPECT_EQ(V_VT(&wt), VT_R4);
  EXPECT_NEAR(V_R4(&wt), 5.51f, 0.001f);
  KV_UOM_ENUM units = kvNotAvailable;
  ASSERT_EQ(control_->get_WtUnits(&units), S_OK);
  EXPECT_EQ(units, kvPounds);
  BSTR status = nullptr;
  ASSERT_EQ(control_->GetStatus(&status, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_GT(SysStringLen(status), 0u);
  // The string returned is the caller's to free.
  SysFreeString(status);
}

TEST_F(ComClient, ErrorsCarryTheControlsNumberAndText) {
  EXPECT_EQ(control_->put_SettleCount(-1), ControlError(380));
  // Read straight after the failed call, before another one can replace the thread's error object.
  EXPECT_NE(ErrorDescription().find(L"SettleCount -1"), std::wstring::npos);
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(control_->QueryInterface(IID_ISupportErrorInfo,
                                     reinterpret_cast<void**>(&support)),
            S_OK);
  // A client asks this first, to know that the error object it finds belongs to this interface.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__Kolvar), S_OK);
  support->Release();

  // Late bound: the same in EXCEPINFO.
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"SettleCount");
  ASSERT_EQ(control_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  VARIANT value;
  V_VT(&value) = VT_I4;
  V_I4(&value) = -1;
  // A property put has to name its value argument DISPID_PROPERTYPUT, hence one argument of which
  // one is named.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &put, 1, 1};
  // Zeroed, so that fields the control leaves alone are null and can be freed below.
  EXCEPINFO exception{};
  EXPECT_EQ(control_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params,
                             nullptr, &exception, nullptr),
            DISP_E_EXCEPTION);
  // Invoke itself returns DISP_E_EXCEPTION; the control's own number is found in scode.
  EXPECT_EQ(exception.scode, ControlError(380));
  EXPECT_NE(std::wstring(exception.bstrDescription).find(L"SettleCount"),
            std::wstring::npos);
  // The strings in EXCEPINFO belong to the caller.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
}

// By reference in the exact type, as a typed client passes it.
TEST_F(ComClient, LateBoundByReferenceInTheExactType) {
  Open();
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"GetStdWt");
  ASSERT_EQ(control_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  // Clients may have the number compiled in, so it must not change.
  EXPECT_EQ(id, 41);
  float weight = 0;
  VARIANT argument;
  // The VARIANT carries the address of weight, and the control writes the result through it; the
  // method's own return value arrives in result.
  V_VT(&argument) = VT_BYREF | VT_R4;
  V_R4REF(&argument) = &weight;
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(control_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result,
                             nullptr, nullptr),
            S_OK);
  EXPECT_EQ(V_VT(&result), VT_BOOL);
  EXPECT_EQ(V_BOOL(&result), VARIANT_TRUE);
  EXPECT_NEAR(weight, 5.51f, 0.001f);
}

TEST_F(ComClient, OnScaleCommReachesASinkFoundThroughTheClassInfo) {
  IProvideClassInfo2* provide = nullptr;
  ASSERT_EQ(control_->QueryInterface(IID_IProvideClassInfo2,
                                     reinterpret_cast<void**>(&provide)),
            S_OK);
  GUID source;
  // Names the default event interface directly. The type information below leads to the same
  // interface the longer way, as a host needs it for the names of the events.
  ASSERT_EQ(provide->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(IsEqualIID(source, DIID___Kolvar));
  // As a script host does: the coclass's default source, and the event's
  // DISPID from its name.
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(provide->GetClassInfo(&coclass), S_OK);
  provide->Release();
  TYPEATTR* attributes = nullptr;
  coclass->GetTypeAttr(&attributes);
  // Stays null if no implemented type carries the flags, which the assertion after the loop
  // catches.
  ITypeInfo* events = nullptr;
  for (UINT i = 0; i < attributes->cImplTypes; ++i) {
    INT flags = 0;
    coclass->GetImplTypeFlags(i, &flags);
    // Both flags and no others: the plain default interface and additional sources are passed
    // over.
    if (flags == (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) {
      HREFTYPE ref;
      // The reference is only a handle within this type library; GetRefTypeInfo turns it into the
      // interface's own description.
      coclass->GetRefTypeOfImplType(i, &ref);
      coclass->GetRefTypeInfo(ref, &events);
    }
  }
  // The attributes have to go back to the type information that lent them, before that is
  // released.
  coclass->ReleaseTypeAttr(attributes);
  coclass->Release();
  ASSERT_NE(events, nullptr);
  LPOLESTR name = const_cast<LPOLESTR>(L"OnScaleComm");
  DISPID event = DISPID_UNKNOWN;
  ASSERT_EQ(events->GetIDsOfNames(&name, 1, &event), S_OK);
  events->Release();

  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer,
                                     reinterpret_cast<void**>(&container)),
            S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(source, &point), S_OK);
  // The container lists its points; the point lists its sinks.
  IEnumConnectionPoints* points = nullptr;
  ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
  container->Release();
  IConnectionPoint* listed = nullptr;
  ULONG fetched = 0;
  // Next returns S_OK only if it delivered as many as asked for, so S_FALSE further down proves
  // that there are exactly two points.
  ASSERT_EQ(points->Next(1, &listed, &fetched), S_OK);
  IID listed_iid;
  listed->GetConnectionInterface(&listed_iid);
  EXPECT_TRUE(IsEqualIID(listed_iid, DIID___Kolvar));
  listed->Release();
  // Then the form designer's: the properties' changes.
  ASSERT_EQ(points->Next(1, &listed, &fetched), S_OK);
  listed->GetConnectionInterface(&listed_iid);
  EXPECT_TRUE(IsEqualIID(listed_iid, IID_IPropertyNotifySink));
  listed->Release();
  EXPECT_EQ(points->Next(1, &listed, &fetched), S_FALSE);
  points->Release();
  // Built with the DISPID found by name, so the calls it counts are those of OnScaleComm.
  Sink sink(event, control_);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  IEnumConnections* connections = nullptr;
  ASSERT_EQ(point->EnumConnections(&connections), S_OK);
  CONNECTDATA data{};
  ASSERT_EQ(connections->Next(1, &data, &fetched), S_OK);
  EXPECT_EQ(data.dwCookie, cookie);
  // The enumerator hands out each sink with a reference added, which the caller has to release.
  data.pUnk->Release();
  connections->Release();

  Open();
  float weight = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(control_->GetStdWt(&weight, &ok), S_OK);
  EXPECT_GE(sink.calls, 1);
  // The sink asks for the code while the event is running, so this shows that the control can be
  // called from inside its own event.
  EXPECT_EQ(sink.last_code, 1) << "a weight event, read inside the handler";

  const int before = sink.calls;
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  ASSERT_EQ(control_->GetStdWt(&weight, &ok), S_OK);
  EXPECT_EQ(sink.calls, before) << "no event after Unadvise";
  // The cookie is used up by the first Unadvise.
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  point->Release();
}

// The update loop polls while the client's own message loop runs, outside
// any call into the control, and each weight reaches the sink there.
TEST_F(ComClient, PollsAndEventsRunFromTheClientsMessageLoop) {
  // The link has to be open before OpMode is set, because that is what starts the polling.
  Open();
  ASSERT_EQ(control_->put_SyncRate(kvSyncFastest), S_OK);
  ASSERT_EQ(control_->put_OpMode(kvSyncStdReso), S_OK);
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer,
                                     reinterpret_cast<void**>(&container)),
            S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(DIID___Kolvar, &point), S_OK);
  container->Release();
  // Here the event's DISPID is given outright; the test above finds it by name.
  Sink sink(1, control_);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  // A plain message loop, as a form's; the deadline only keeps a broken
  // build from hanging.
  const ULONGLONG deadline = GetTickCount64() + 20000;
  while (sink.calls < 3 && GetTickCount64() < deadline) {
    MSG msg;
    // Empties the queue before waiting, since the wait below only notices messages that arrive
    // after the last look.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Sleeps until a message arrives but at most 100 ms, so the deadline is checked again even if
    // none comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  EXPECT_GE(sink.calls, 3);
  EXPECT_EQ(sink.last_code, 1);
  // The sink is on the stack, so it has to be disconnected before the test returns.
  point->Unadvise(cookie);
  point->Release();
}

// A handler that drops the last reference to the control that raised the
// event, from the client's loop: the control goes after the event, and the
// thread and its other controls carry on.
class DroppingSink : public Sink {
 public:
  // Takes over the caller's reference. The base class keeps the same pointer for reading the code
  // back but owns nothing.
  DroppingSink(_Kolvar* control) : Sink(1, control), control_(control) {}
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* e,
                      UINT* error) override {
    // The base has to run first: it calls the control, which may be gone after the Release below.
    const HRESULT hr =
        Sink::Invoke(id, iid, locale, flags, params, result, e, error);
    if (control_ != nullptr) {
      control_->Release();
      // A further event must not release the same reference again.
      control_ = nullptr;
    }
    return hr;
  }

 private:
  _Kolvar* control_;
};

TEST_F(ComClient, AHandlerMayDropTheLastReference) {
  _Kolvar* dropped = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Kolvar, nullptr, CLSCTX_INPROC_SERVER,
                             IID__Kolvar, reinterpret_cast<void**>(&dropped)),
            S_OK);
  // Open works on control_, so the new control takes that place while it is opened. The swap back
  // leaves the fixture with its first control, which TearDown releases.
  std::swap(dropped, control_);
  Open();
  ASSERT_EQ(control_->put_OpMode(kvSyncStdReso), S_OK);
  std::swap(dropped, control_);
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(dropped->QueryInterface(IID_IConnectionPointContainer,
                                    reinterpret_cast<void**>(&container)),
            S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(DIID___Kolvar, &point), S_OK);
  container->Release();
  // From here on the sink owns the reference in dropped, so the test doesn't release it itself.
  DroppingSink sink(dropped);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  // The sink's and the point's are the only references left.
  point->Release();

  const ULONGLONG deadline = GetTickCount64() + 20000;
  while (sink.calls < 1 && GetTickCount64() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  // Exactly one: after the handler has dropped the control, no second event may come.
  ASSERT_EQ(sink.calls, 1);
  // The control goes at a later pass, and lets go of the sink.
  while (sink.references() > 1 && GetTickCount64() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  // Advise added a reference to the sink. Back at 1, only the test's own is left, so the control
  // has released its connection.
  ASSERT_EQ(sink.references(), 1u) << "the dropped control is gone";
  // Uses the fixture's other control, on the same thread, to show that the link and polling
  // machinery still work there.
  Open();
  float weight = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(control_->GetStdWt(&weight, &ok), S_OK);
  EXPECT_NEAR(weight, 5.51f, 0.001f);
}

// A container saves the control into its property bag and loads a new one
// from it: the store's keys and types, defaults left out, in store order.
TEST_F(ComClient, PersistsThroughTheContainersPropertyBag) {
  // The values differ from the defaults, as a property at its default isn't written and couldn't
  // be looked for.
  BSTR settings = SysAllocString(L"19200,N,8,1");
  ASSERT_EQ(control_->put_Settings(settings), S_OK);
  SysFreeString(settings);
  ASSERT_EQ(control_->put_CommPort(3), S_OK);
  ASSERT_EQ(control_->put_AutoReconnect(VARIANT_TRUE), S_OK);
  ASSERT_EQ(control_->put_SettleCount(2), S_OK);
  IPersistPropertyBag* persist = nullptr;
  ASSERT_EQ(control_->QueryInterface(IID_IPersistPropertyBag,
                                     reinterpret_cast<void**>(&persist)),
            S_OK);
  Bag bag;
  // The second TRUE asks for all properties, not just the changed ones; defaults are left out all
  // the same.
  ASSERT_EQ(persist->Save(&bag, TRUE, TRUE), S_OK);
  // Loading an object in use is refused: it loads once, before any use.
  EXPECT_EQ(persist->Load(&bag, nullptr), E_UNEXPECTED);
  persist->Release();

  ASSERT_NE(bag.Find(L"Settings"), nullptr);
  EXPECT_EQ(V_VT(bag.Find(L"Settings")), VT_BSTR);
  EXPECT_EQ(std::wstring(V_BSTR(bag.Find(L"Settings"))), L"19200,N,8,1");
  ASSERT_NE(bag.Find(L"CommPort"), nullptr);
  // The stored type is checked along with the value, since a bag gives back the type it was given.
  EXPECT_EQ(V_VT(bag.Find(L"CommPort")), VT_I2);
  EXPECT_EQ(V_I2(bag.Find(L"CommPort")), 3);
  ASSERT_NE(bag.Find(L"AutoReconnect"), nullptr);
  EXPECT_EQ(V_VT(bag.Find(L"AutoReconnect")), VT_BOOL);
  EXPECT_EQ(bag.Find(L"OpMode"), nullptr) << "a default is not written";
  // CommPort was set after Settings but is written before it: the order is the store's own, not
  // that of the calls.
  EXPECT_LT(bag.Position(L"CommPort"), bag.Position(L"Settings"));
  EXPECT_LT(bag.Position(L"Settings"), bag.Position(L"AutoReconnect"));
  EXPECT_LT(bag.Position(L"AutoReconnect"), bag.Position(L"SettleCount"));

  // A second control, because the first has been used and refuses to load.
  _Kolvar* loaded = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Kolvar, nullptr, CLSCTX_INPROC_SERVER,
                             IID__Kolvar, reinterpret_cast<void**>(&loaded)),
            S_OK);
  ASSERT_EQ(loaded->QueryInterface(IID_IPersistPropertyBag,
                                   reinterpret_cast<void**>(&persist)),
            S_OK);
  // The first thing done with the new control, as loading is only allowed then.
  ASSERT_EQ(persist->Load(&bag, nullptr), S_OK);
  persist->Release();
  BSTR text = nullptr;
  ASSERT_EQ(loaded->get_Settings(&text), S_OK);
  EXPECT_EQ(std::wstring(text), L"19200,N,8,1");
  SysFreeString(text);
  short port = 0;
  ASSERT_EQ(loaded->get_CommPort(&port), S_OK);
  EXPECT_EQ(port, 3);
  short count = 0;
  ASSERT_EQ(loaded->get_SettleCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  VARIANT_BOOL reconnect = VARIANT_FALSE;
  ASSERT_EQ(loaded->get_AutoReconnect(&reconnect), S_OK);
  EXPECT_EQ(reconnect, VARIANT_TRUE);
  loaded->Release();
}

// A container that keeps a stream: the property file's text after its
// length, loaded back into a new control; a stream of something else is
// refused with the reason.
TEST_F(ComClient, PersistsThroughAStream) {
  BSTR settings = SysAllocString(L"4800,O,7,2");
  ASSERT_EQ(control_->put_Settings(settings), S_OK);
  SysFreeString(settings);
  IPersistStreamInit* persist = nullptr;
  ASSERT_EQ(control_->QueryInterface(IID_IPersistStreamInit,
                                     reinterpret_cast<void**>(&persist)),
            S_OK);
  IStream* stream = nullptr;
  // TRUE lets the stream free its memory with its last reference.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
  persist->Release();
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  // More than the four bytes of the length, so some text follows them.
  EXPECT_GT(stat.cbSize.QuadPart, 4u);

  _Kolvar* loaded = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Kolvar, nullptr, CLSCTX_INPROC_SERVER,
                             IID__Kolvar, reinterpret_cast<void**>(&loaded)),
            S_OK);
  ASSERT_EQ(loaded->QueryInterface(IID_IPersistStreamInit,
                                   reinterpret_cast<void**>(&persist)),
            S_OK);
  const LARGE_INTEGER start{};
  // Saving leaves the position at the end of the data; without going back, Load would find nothing
  // to read.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(persist->Load(stream), S_OK);
  persist->Release();
  BSTR text = nullptr;
  ASSERT_EQ(loaded->get_Settings(&text), S_OK);
  EXPECT_EQ(std::wstring(text), L"4800,O,7,2");
  SysFreeString(text);
  loaded->Release();

  // Four bytes of length and nothing after them.
  IStream* cut = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &cut), S_OK);
  // The length is stored low byte first, so this announces 100 bytes of text that never come.
  const unsigned char length[4] = {100, 0, 0, 0};
  cut->Write(length, 4, nullptr);
  cut->Seek(start, STREAM_SEEK_SET, nullptr);
  // The pointer is used again; the control it held before was released above.
  ASSERT_EQ(CoCreateInstance(CLSID_Kolvar, nullptr, CLSCTX_INPROC_SERVER,
                             IID__Kolvar, reinterpret_cast<void**>(&loaded)),
            S_OK);
  ASSERT_EQ(loaded->QueryInterface(IID_IPersistStreamInit,
                                   reinterpret_cast<void**>(&persist)),
            S_OK);
  EXPECT_EQ(persist->Load(cut), ControlError(75));
  // Asked for before the releases below, which are calls into the control too.
  EXPECT_NE(ErrorDescription().find(L"stream ends"), std::wstring::npos);
  persist->Release();
  loaded->Release();
  cut->Release();
  stream->Release();
}

// The control belongs to its apartment: another thread's call is refused,
// never run beside the owner's.
TEST_F(ComClient, AnotherThreadIsRefused) {
  HRESULT hr = S_OK;
  // Hands the raw pointer over without marshaling, so the call really arrives on the other thread
  // instead of being sent to the owner's.
  std::thread other([&] {
    LONG state = 0;
    hr = control_->get_State(&state);
  });
  // hr is written by the other thread and may only be read once that has ended.
  other.join();
  EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
}

}  // namespace
