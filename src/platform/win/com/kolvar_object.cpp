/*
 * Presents one Kolvar control to COM containers. Clients reach its members through the _Kolvar
 * slots, which go by name through Get, Put and Call, or through Invoke, which finds the member by
 * DISPID; on both ways Guarded turns exceptions into HRESULTs. Settings are established once, by
 * InitNew, by a Load or by the first use, and a later Load is refused. The control's events come
 * back through the thread's host and go out through two connection points. The object belongs to
 * the thread that made it.
 */
#include "kolvar_object.h"

#include <olectl.h>

#include <new>
#include <string>
#include <type_traits>

#include "com_property_bag.h"
#include "enumerators.h"
#include "error_info.h"
#include "kolvar/error.h"
#include "kolvar/property_file.h"
#include "module.h"
#include "page_ids.h"
#include "thread_host.h"
#include "variant_value.h"

namespace kolvar::com {
namespace {

constexpr DISPID kOnScaleComm = 1;

// A slot's argument as the by-name interface takes it. VARIANT_BOOL is a
// short: a Boolean member takes the 16-bit -1 or 0 as True or False.
template <typename T>
Value In(T value) {
  if constexpr (std::is_same_v<T, short>) {
    return static_cast<int16_t>(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return value;
  } else if constexpr (std::is_same_v<T, BSTR>) {
    // The VARIANT only borrows the slot's BSTR. Nothing here clears it, so the string still
    // belongs to the caller.
    return FromVariant([&] {
      VARIANT v;
      V_VT(&v) = VT_BSTR;
      V_BSTR(&v) = value;
      return v;
    }());
  } else {  // LONG and the enumerations
    return static_cast<int32_t>(value);
  }
}

// A member's value into a slot's result, in the slot's type; a Boolean
// into a VARIANT_BOOL (the same type as short) as True -1.
template <typename T>
HRESULT Out(const Value& value, T* out) {
  // Call this inside Guarded: std::get throws if the value holds another type than the slot
  // expects, and that has to become an HRESULT.
  if (out == nullptr) return E_POINTER;
  if constexpr (std::is_same_v<T, short>) {
    if (const bool* b = std::get_if<bool>(&value)) {
      *out = *b ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      *out = std::get<int16_t>(value);
    }
  } else if constexpr (std::is_same_v<T, float>) {
    *out = std::get<float>(value);
  } else if constexpr (std::is_same_v<T, BSTR>) {
    *out = ToBstr(std::get<std::string>(value));
    if (*out == nullptr) return E_OUTOFMEMORY;
  } else if constexpr (std::is_same_v<T, VARIANT>) {
    return ToVariant(value, ValueType::kSingle, out);
  } else {
    *out = static_cast<T>(std::get<int32_t>(value));
  }
  return S_OK;
}

// A by-reference argument goes back into its slot: a BSTR's old text is
// freed first.
template <typename T>
HRESULT Back(const Value& value, T* argument) {
  if constexpr (std::is_same_v<T, BSTR>) {
    // The new text is made before the old is freed, so when memory runs out the caller's argument
    // still holds a valid string.
    BSTR text = ToBstr(std::get<std::string>(value));
    if (text == nullptr) return E_OUTOFMEMORY;
    SysFreeString(*argument);
    *argument = text;
    return S_OK;
  } else {
    return Out(value, argument);
  }
}

// A failed conversion's HRESULT, thrown to the enclosing Guarded.
struct Failed {
  HRESULT hr;
};
// Lets a conversion that reports by HRESULT end a Guarded body early. Use it only there, as
// Guarded is what catches Failed and returns its code unchanged.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw Failed{hr};
}

// Runs body, turning what the control throws into the caller's error.
template <typename Body>
HRESULT Guarded(Body&& body) {
  // The order of the handlers matters: bad_alloc derives from std::exception, so placed after it
  // an allocation failure would come out as E_FAIL. Its own handler also builds no error text,
  // which would need memory again.
  try {
    body();
    return S_OK;
  } catch (const Failed& f) {
    return f.hr;
  } catch (const Error& e) {
    return RaiseError(e.number(), e.what());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return RaiseFailure(e.what());
  }
}

// The stream's text: its length, then the property file's text.
HRESULT WriteStreamText(IStream& stream, const std::string& text) {
  const auto length = static_cast<uint32_t>(text.size());
  // The length is stored low byte first whatever the machine: 300 is written as 2C 01 00 00.
  const unsigned char prefix[4] = {static_cast<unsigned char>(length),
                                   static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length >> 16),
                                   static_cast<unsigned char>(length >> 24)};
  ULONG written = 0;
  HRESULT hr = stream.Write(prefix, 4, &written);
  // A stream may report success and still take fewer bytes, so the count is checked as well. Empty
  // text writes the prefix alone.
  if (SUCCEEDED(hr) && written != 4) hr = STG_E_MEDIUMFULL;
  if (SUCCEEDED(hr) && length > 0) {
    hr = stream.Write(text.data(), length, &written);
    if (SUCCEEDED(hr) && written != length) hr = STG_E_MEDIUMFULL;
  }
  return hr;
}

void ReadExactly(IStream& stream, void* into, ULONG size) {
  ULONG read = 0;
  const HRESULT hr = stream.Read(into, size, &read);
  // At the end of a stream, Read can succeed with fewer bytes than asked for; only the count shows
  // it.
  if (FAILED(hr) || read != size) {
    throw Error(error_number::kFileError,
                "The container's stream ends before the control's settings "
                "do: it holds no settings saved by Kolvar");
  }
}

PropertyFile ReadStreamText(IStream& stream) {
  unsigned char prefix[4];
  ReadExactly(stream, prefix, 4);
  // The bytes are widened to uint32_t before shifting, because a top byte of 0x80 or more would
  // not fit the int they would otherwise become.
  const uint32_t length = prefix[0] | (uint32_t{prefix[1]} << 8) |
                          (uint32_t{prefix[2]} << 16) |
                          (uint32_t{prefix[3]} << 24);
  // Checked before the string is allocated, since a stream from elsewhere can claim up to 4 GB in
  // its first four bytes.
  if (length > PropertyFile::kMaxFileBytes) {
    throw Error(error_number::kFileError,
                "The container's stream claims " + std::to_string(length) +
                    " bytes of settings, more than any control saves");
  }
  std::string text(length, '\0');
  if (length > 0) ReadExactly(stream, text.data(), length);
  return PropertyFile::Parse(text, "the container's stream");
}

}  // namespace

// The constructor throws when the type library cannot be read, so the caller has to be ready for
// an exception and not just a null pointer.
KolvarObject* KolvarObject::Create() { return new KolvarObject(); }

KolvarObject::KolvarObject()
    : thread_(GetCurrentThreadId()),
      events_(*this, DIID___Kolvar, true),
      property_notify_(*this, IID_IPropertyNotifySink, false) {
  const HRESULT hr = TypeInfoOf(IID__Kolvar, &type_info_);
  if (FAILED(hr)) {
    throw Error(error_number::kFileError,
                "The type library in kolvar_ocx.dll cannot be read (HRESULT " +
                    std::to_string(static_cast<unsigned long>(hr)) + ")");
  }
  // Builds both lookups from the type library: DISPID to member for Invoke, and name to DISPID for
  // property notices. A member that the library does not list gets no entry, so Invoke answers
  // DISP_E_MEMBERNOTFOUND for it. members_ keeps pointers to the table's entries, so the table
  // must outlive the object.
  for (const MemberInfo& member : Members()) {
    std::wstring name(member.name.begin(), member.name.end());
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    if (SUCCEEDED(type_info_->GetIDsOfNames(names, 1, &id))) {
      members_[id] = &member;
      dispids_[std::string(member.name)] = id;
    }
  }
  host_ = ThreadHost::ForThisThread();
  control_ = std::make_unique<Kolvar>(host_->host());
  // Both callbacks hold a bare this; the destructor must therefore call Forget before the object
  // goes.
  host_->Route(
      *control_,
      [this] {
        // The handler may drop the client's last reference.
        AddRef();
        events_.Fire([](IUnknown* sink) {
          // The event has no arguments and its result is ignored, so a failing handler does not
          // keep the other sinks from being called. The cast holds because Advise accepted the
          // sink as this dispinterface or as IDispatch.
          DISPPARAMS none = {nullptr, nullptr, 0, 0};
          static_cast<IDispatch*>(sink)->Invoke(
              kOnScaleComm, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
              &none, nullptr, nullptr, nullptr);
        });
        Release();
      },
      [this](const std::string& name) {
        // PropertyChanged: a form designer refreshes its view and marks the
        // form for saving.
        const auto id = dispids_.find(name);
        // A property without a DISPID cannot be named to a sink, and an object whose deletion is
        // due sends no more notices.
        if (dying_ || id == dispids_.end()) return;
        AddRef();
        property_notify_.Fire([id](IUnknown* sink) {
          static_cast<IPropertyNotifySink*>(sink)->OnChanged(id->second);
        });
        Release();
      });
  // Last, so that a constructor that throws leaves the module's object count alone; the destructor
  // that would lower it does not run then.
  AddObject();
}

KolvarObject::~KolvarObject() {
  // Takes things down in the reverse of their use. The embedding and the host's routes are cut
  // first, so no callback reaches a half-destroyed object; then the sinks are released; the
  // control goes before the host it was built on.
  embedding_.Detach();
  host_->ForgetUserModeSource(&embedding_);
  host_->Forget(*control_);
  events_.Clear();
  property_notify_.Clear();
  control_.reset();
  host_.reset();
  if (type_info_ != nullptr) type_info_->Release();
  ReleaseObject();
}

bool KolvarObject::OnOwnThread() const {
  return GetCurrentThreadId() == thread_;
}

// Makes this object's embedding the one the host asks for the user mode. It is repeated on each
// entry because the host takes its source from whichever object called last; the destructor
// withdraws it.
void KolvarObject::Enter() { host_->SetUserModeSource(&embedding_); }

// The way in for property pages, which need the control itself and not an HRESULT, so a failure is
// thrown. The code appears in decimal: E_FAIL reads as 2147500037.
Kolvar& KolvarObject::PageControl() {
  const HRESULT hr = EnsureInitialised();
  if (FAILED(hr)) {
    throw Error(error_number::kFileError,
                "The control's settings cannot be set up (HRESULT " +
                    std::to_string(static_cast<unsigned long>(hr)) + ")");
  }
  return *control_;
}

// Gives the control its default settings if nothing was loaded before the first use. Enter comes
// before the early return, so the user mode source is renewed on later calls too.
HRESULT KolvarObject::EnsureInitialised() {
  Enter();
  if (initialised_) return S_OK;
  // Set before InitProperties, so that a notice raised during the setup can read a property
  // without starting the setup again.
  initialised_ = true;
  return Guarded([&] { control_->InitProperties(); });
}

// --- IUnknown ---

STDMETHODIMP KolvarObject::QueryInterface(REFIID iid, void** out) {
  // The object has several bases, so each interface needs its own cast. IUnknown comes from the
  // _Kolvar base every time, because COM compares that pointer to tell whether two references are
  // the same object.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, IID__Kolvar)) {
    *out = static_cast<_Kolvar*>(this);
  } else if (IsEqualIID(iid, IID_IProvideClassInfo) ||
             IsEqualIID(iid, IID_IProvideClassInfo2)) {
    *out = static_cast<IProvideClassInfo2*>(this);
  } else if (IsEqualIID(iid, IID_IPersist) ||
             IsEqualIID(iid, IID_IPersistPropertyBag)) {
    *out = static_cast<IPersistPropertyBag*>(this);
  } else if (IsEqualIID(iid, IID_IPersistStreamInit)) {
    *out = static_cast<IPersistStreamInit*>(this);
  } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
    *out = static_cast<ISupportErrorInfo*>(this);
  } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
    *out = static_cast<IConnectionPointContainer*>(this);
  } else if (IsEqualIID(iid, kKolvarObjectId)) {
    *out = this;
  } else if (void* embedded = embedding_.Find(iid)) {
    *out = embedded;
  } else {
    return E_NOINTERFACE;
  }
  // One reference for whichever branch matched, including an interface found in the embedding, so
  // that one counts on this object too.
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) KolvarObject::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) KolvarObject::Release() {
  // Kept in a local, because after delete this the member can no longer be read.
  const ULONG left = --references_;
  // Once its deletion is due, a later AddRef and Release (a notice from
  // the rest of the pass) does not make it due again.
  if (left == 0 && !dying_) {
    dying_ = true;
    // Released inside a pass of the host, the control's code may be
    // beneath (an OnScaleComm handler from the update loop).
    if (host_->InPass()) {
      // dying_ is already set, so the object stays usable for code still on the stack while the
      // count moves between 0 and 1, and is deleted once.
      host_->DeleteLater([this] { delete this; });
    } else {
      delete this;
    }
  }
  return left;
}

// --- IDispatch ---

STDMETHODIMP KolvarObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP KolvarObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  type_info_->AddRef();
  *info = type_info_;
  return S_OK;
}

STDMETHODIMP KolvarObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count,
                                         LCID, DISPID* ids) {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  // Uses the same type information as the constructor, so the ids returned here are the keys of
  // members_.
  return DispGetIDsOfNames(type_info_, names, count, ids);
}

STDMETHODIMP KolvarObject::Invoke(DISPID id, REFIID, LCID, WORD flags,
                                  DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* exception, UINT* argument_error) {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (params == nullptr) return E_POINTER;
  if (argument_error != nullptr) *argument_error = 0;
  const auto member = members_.find(id);
  if (member == members_.end()) return DISP_E_MEMBERNOTFOUND;
  HRESULT hr = EnsureInitialised();
  if (FAILED(hr))
    return exception != nullptr ? TakeErrorInfo(hr, exception) : hr;
  AddRef();  // a handler inside the call may release the client's reference
  hr = InvokeMember(*member->second, flags, *params, result);
  Release();
  // A wrong argument count and an unknown member are answers of the dispatch protocol and go back
  // as they are. Other failures become DISP_E_EXCEPTION with the code in scode: error 380 arrives
  // there as 0x800A017C.
  if (FAILED(hr) && hr != DISP_E_BADPARAMCOUNT && hr != DISP_E_MEMBERNOTFOUND &&
      exception != nullptr) {
    hr = TakeErrorInfo(hr, exception);
  }
  return hr;
}

HRESULT KolvarObject::InvokeMember(const MemberInfo& member, WORD flags,
                                   DISPPARAMS& params, VARIANT* result) {
  const std::string name(member.name);
  if (member.kind == MemberKind::kProperty) {
    // Either put flag means a write, whose new value is the single argument. Any other flags read
    // the property, so a client that sends the method and get flags together still gets its value.
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
      if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
      return Guarded(
          [&] { SetProperty(*control_, name, FromVariant(params.rgvarg[0])); });
    }
    if (params.cArgs != 0) return DISP_E_BADPARAMCOUNT;
    Value value;
    HRESULT hr = Get(name.c_str(), value);
    // A null result means the client discards the value; the read has still taken place and can
    // still fail.
    if (FAILED(hr) || result == nullptr) return hr;
    return Guarded([&] { Check(ToVariant(value, member.type, result)); });
  }
  // A method takes one argument at most, and only if its table entry names one.
  const UINT most = member.argument_name.empty() ? 0 : 1;
  if (params.cArgs > most) return DISP_E_BADPARAMCOUNT;
  if (params.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  // An omitted argument arrives as VT_ERROR / DISP_E_PARAMNOTFOUND.
  VARIANT* argument = nullptr;
  if (params.cArgs == 1 &&
      !(V_VT(&params.rgvarg[0]) == VT_ERROR &&
        V_ERROR(&params.rgvarg[0]) == DISP_E_PARAMNOTFOUND)) {
    argument = &params.rgvarg[0];
  }
  CallResult call;
  HRESULT hr = Guarded([&] {
    // The argument is converted and the method run in one step, its outputs in the next. If the
    // method fails, neither the caller's argument nor the result is touched. An omitted argument
    // is passed as an empty Value and has nothing to be written back to.
    call = CallMethod(*control_, name,
                      argument != nullptr ? FromVariant(*argument) : Value{});
  });
  if (FAILED(hr)) return hr;
  return Guarded([&] {
    if (argument != nullptr) {
      Check(WriteBack(call.argument, member.argument_type, argument));
    }
    if (result != nullptr) Check(ToVariant(call.result, member.type, result));
  });
}

// --- IProvideClassInfo2 ---

STDMETHODIMP KolvarObject::GetClassInfo(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Describes the class with its event interface, where GetTypeInfo describes the _Kolvar
  // interface.
  return TypeInfoOf(CLSID_Kolvar, info);
}

STDMETHODIMP KolvarObject::GetGUID(DWORD kind, GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = DIID___Kolvar;
  return S_OK;
}

// --- IPersistPropertyBag ---

STDMETHODIMP KolvarObject::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_Kolvar;
  return S_OK;
}

STDMETHODIMP KolvarObject::InitNew() {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  // A first use of a member counts as initialisation as well, so InitNew after it is refused.
  if (initialised_) return E_UNEXPECTED;
  return EnsureInitialised();
}

STDMETHODIMP KolvarObject::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (bag == nullptr) return E_POINTER;
  Enter();
  // Once, before any other use, as the control is made to be loaded.
  if (initialised_) return E_UNEXPECTED;
  // Set before reading, so a load that fails halfway is not followed by defaults written over what
  // was read, and a second Load is refused.
  initialised_ = true;
  ComPropertyBag store(*bag, log);
  return Guarded([&] { control_->ReadProperties(store); });
}

STDMETHODIMP KolvarObject::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (bag == nullptr) return E_POINTER;
  // A control that was never set up gets its defaults first, so saving it is valid and not an
  // error.
  if (const HRESULT hr = EnsureInitialised(); FAILED(hr)) return hr;
  ComPropertyBag store(*bag, nullptr);
  return Guarded([&] { control_->WriteProperties(store); });
}

// --- IPersistStreamInit ---

// Whether anything changed since the last save is not tracked: always
// worth saving.
STDMETHODIMP KolvarObject::IsDirty() { return S_OK; }

STDMETHODIMP KolvarObject::Load(IStream* stream) {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (stream == nullptr) return E_POINTER;
  Enter();
  if (initialised_) return E_UNEXPECTED;
  initialised_ = true;
  return Guarded([&] {
    // The whole text is read and parsed before the control sees any of it, so a short or oversized
    // stream throws with the control's properties untouched.
    PropertyFile file = ReadStreamText(*stream);
    control_->ReadProperties(file);
  });
}

STDMETHODIMP KolvarObject::Save(IStream* stream, BOOL) {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (stream == nullptr) return E_POINTER;
  if (const HRESULT hr = EnsureInitialised(); FAILED(hr)) return hr;
  return Guarded([&] {
    PropertyFile file;
    control_->WriteProperties(file);
    // The text is complete before the first byte goes out; a write that falls short is raised
    // through Check.
    Check(WriteStreamText(*stream, file.ToText()));
  });
}

STDMETHODIMP KolvarObject::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  if (const HRESULT hr = EnsureInitialised(); FAILED(hr)) return hr;
  return Guarded([&] {
    PropertyFile file;
    control_->WriteProperties(file);
    // The exact size of what Save would write now, found by building the same text: 300 bytes of
    // text give 304 with the length prefix.
    size->QuadPart = 4 + file.ToText().size();
  });
}

// --- ISupportErrorInfo ---

STDMETHODIMP KolvarObject::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, IID__Kolvar) || IsEqualIID(iid, IID_IDispatch)
             ? S_OK
             : S_FALSE;
}

// --- IConnectionPointContainer ---

STDMETHODIMP KolvarObject::EnumConnectionPoints(IEnumConnectionPoints** out) {
  // The enumerator's references to the points count on this object, so it stays alive while a
  // client walks them.
  return EnumeratePoints({&events_, &property_notify_}, out);
}

STDMETHODIMP KolvarObject::FindConnectionPoint(REFIID iid,
                                               IConnectionPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ConnectionPoint* point = IsEqualIID(iid, DIID___Kolvar) ? &events_
                           : IsEqualIID(iid, IID_IPropertyNotifySink)
                               ? &property_notify_
                               : nullptr;
  if (point == nullptr) return CONNECT_E_NOCONNECTION;
  point->AddRef();
  *out = point;
  return S_OK;
}

// --- The members by name ---

HRESULT KolvarObject::Get(const char* name, Value& value) {
  // Wrong thread first, before anything touches the control. Put and Call follow the same order.
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (const HRESULT hr = EnsureInitialised(); FAILED(hr)) return hr;
  return Guarded([&] { value = GetProperty(*control_, name); });
}

HRESULT KolvarObject::Put(const char* name, const Value& value) {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (const HRESULT hr = EnsureInitialised(); FAILED(hr)) return hr;
  // Setting a property can notify a sink, whose handler may release the client's last reference;
  // this one keeps the object alive until SetProperty has returned.
  AddRef();
  const HRESULT hr = Guarded([&] { SetProperty(*control_, name, value); });
  Release();
  return hr;
}

HRESULT KolvarObject::Call(const char* name, const Value& argument,
                           CallResult& result) {
  if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
  if (const HRESULT hr = EnsureInitialised(); FAILED(hr)) return hr;
  AddRef();
  // A by-reference argument's new value comes back in result.argument, the return value in
  // result.result.
  const HRESULT hr =
      Guarded([&] { result = CallMethod(*control_, name, argument); });
  Release();
  return hr;
}

// --- _Kolvar's slots ---

// Each slot converts inside Guarded: no C++ exception leaves a COM call.
#define KOLVAR_GET(name, type)                                        \
  STDMETHODIMP KolvarObject::get_##name(type* out) {                  \
    if (out == nullptr) return E_POINTER;                             \
    Value value;                                                      \
    HRESULT hr = Get(#name, value);                                   \
    if (SUCCEEDED(hr)) hr = Guarded([&] { Check(Out(value, out)); }); \
    return hr;                                                        \
  }
// The slot's name becomes the string that SetProperty looks up, so the names given to these macros
// must match the member table. Conversion has its own Guarded because it happens before Put's.
#define KOLVAR_PUT(name, type)                                 \
  STDMETHODIMP KolvarObject::put_##name(type value) {          \
    Value in;                                                  \
    const HRESULT hr = Guarded([&] { in = In<type>(value); }); \
    return FAILED(hr) ? hr : Put(#name, in);                   \
  }
#define KOLVAR_RW(name, type) KOLVAR_GET(name, type) KOLVAR_PUT(name, type)
// For methods with neither argument nor result; what CallMethod returns is dropped.
#define KOLVAR_DO(name)                \
  STDMETHODIMP KolvarObject::name() {  \
    CallResult call;                   \
    return Call(#name, Value{}, call); \
  }
// The result pointer is tested before the call, so a method does not run when its answer has
// nowhere to go.
#define KOLVAR_ASK(name)                                                       \
  STDMETHODIMP KolvarObject::name(VARIANT_BOOL* result) {                      \
    if (result == nullptr) return E_POINTER;                                   \
    CallResult call;                                                           \
    HRESULT hr = Call(#name, Value{}, call);                                   \
    if (SUCCEEDED(hr)) hr = Guarded([&] { Check(Out(call.result, result)); }); \
    return hr;                                                                 \
  }
// For methods whose argument is both read and replaced. The argument changes only after the call
// has succeeded, and it is written before the result, so a failure to convert the result can leave
// the new argument in place.
#define KOLVAR_REF(name, type, result_type)                              \
  STDMETHODIMP KolvarObject::name(type* argument, result_type* result) { \
    if (argument == nullptr || result == nullptr) return E_POINTER;      \
    Value in;                                                            \
    HRESULT hr = Guarded([&] { in = In<type>(*argument); });             \
    CallResult call;                                                     \
    if (SUCCEEDED(hr)) hr = Call(#name, in, call);                       \
    if (SUCCEEDED(hr)) {                                                 \
      hr = Guarded([&] {                                                 \
        Check(Back(call.argument, argument));                            \
        Check(Out(call.result, result));                                 \
      });                                                                \
    }                                                                    \
    return hr;                                                           \
  }
#include "kolvar_slots.inc"

}  // namespace kolvar::com
