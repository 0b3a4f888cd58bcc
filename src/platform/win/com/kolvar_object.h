// The control as a COM object: _Kolvar both early bound (the dual
// interface's slots) and late bound (IDispatch), each served from the
// member table by name; errors as IErrorInfo with the control's number in
// the HRESULT; __Kolvar's OnScaleComm through a connection point; the
// interfaces of an embedded control (OleEmbedding). It runs on the
// apartment thread that made it, on that thread's WinHost.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "connection_point.h"
#include "kolvar/automation.h"
#include "kolvar/kolvar.h"
#include "kolvar_ocx.h"
#include "ole_embedding.h"

namespace kolvar::com {

class ThreadHost;

class KolvarObject final : public _Kolvar,
                           public IProvideClassInfo2,
                           public IPersistPropertyBag,
                           public IPersistStreamInit,
                           public ISupportErrorInfo,
                           public IConnectionPointContainer {
 public:
  // Creates one with a reference count of 1; throws on failure.
  static KolvarObject* Create();

  // The control, set up, for its property pages; throws when its settings
  // cannot be set up.
  Kolvar& PageControl();

  // IUnknown.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception,
                      UINT* argument_error) override;

  // IProvideClassInfo2.
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

  // IPersistPropertyBag: a container keeps the control's settings in its
  // property bag, with the keys, types, order and defaults of the property
  // file. Created without a container (CreateObject from a script), the
  // control starts from a new instance's values at its first use.
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP InitNew() override;
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL clear_dirty,
                    BOOL save_all) override;

  // IPersistStreamInit, for containers that keep a stream: the property
  // file's text, after its length in 4 bytes (little-endian). InitNew and
  // GetClassID are the property bag's.
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clear_dirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

  // ISupportErrorInfo.
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

  // IConnectionPointContainer.
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override;
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  // _Kolvar's slots, in the type library's order.
#define KOLVAR_GET(name, type) STDMETHODIMP get_##name(type* value) override;
#define KOLVAR_PUT(name, type) STDMETHODIMP put_##name(type value) override;
#define KOLVAR_RW(name, type) KOLVAR_GET(name, type) KOLVAR_PUT(name, type)
#define KOLVAR_DO(name) STDMETHODIMP name() override;
#define KOLVAR_ASK(name) STDMETHODIMP name(VARIANT_BOOL* result) override;
#define KOLVAR_REF(name, type, result_type) \
  STDMETHODIMP name(type* argument, result_type* result) override;
#include "kolvar_slots.inc"
#undef KOLVAR_GET
#undef KOLVAR_PUT
#undef KOLVAR_RW
#undef KOLVAR_DO
#undef KOLVAR_ASK
#undef KOLVAR_REF

 private:
  KolvarObject();
  ~KolvarObject();

  // The member's value, or an error HRESULT with IErrorInfo set.
  HRESULT Get(const char* name, Value& value);
  HRESULT Put(const char* name, const Value& value);
  HRESULT Call(const char* name, const Value& argument, CallResult& result);
  HRESULT InvokeMember(const MemberInfo& member, WORD flags, DISPPARAMS& params,
                       VARIANT* result);
  // The apartment rule: only the creating thread calls in.
  bool OnOwnThread() const;
  // A new instance's values, unless InitNew or Load came first.
  HRESULT EnsureInitialised();
  // Each call in: UserMode is this object's site's from here on.
  void Enter();

  ULONG references_ = 1;
  // The last reference went: the deletion is done or due.
  bool dying_ = false;
  bool initialised_ = false;
  DWORD thread_;
  ITypeInfo* type_info_ = nullptr;  // _Kolvar's, for names and DISPIDs
  std::map<DISPID, const MemberInfo*> members_;
  ConnectionPoint events_;
  // The container's IPropertyNotifySink, told of each changed property.
  ConnectionPoint property_notify_;
  std::map<std::string, DISPID, std::less<>> dispids_;
  std::shared_ptr<ThreadHost> host_;
  std::unique_ptr<Kolvar> control_;
  OleEmbedding embedding_{*this};
};

}  // namespace kolvar::com
