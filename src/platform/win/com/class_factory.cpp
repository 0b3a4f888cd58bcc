/*
 * Makes Kolvar objects or property pages for COM, depending on whether the factory was given a
 * create function. CreateInstance first has CheckApartment confirm a single-threaded apartment,
 * then creates the object, queries it for the wanted interface and drops its own reference. C++
 * exceptions from creating the control become HRESULTs.
 */
#include "class_factory.h"

#include <objbase.h>

#include <new>

#include "error_info.h"
#include "kolvar/error.h"
#include "kolvar_object.h"
#include "module.h"

namespace kolvar::com {

HRESULT CheckApartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  const HRESULT hr = CoGetApartmentType(&type, &qualifier);
  // CO_E_NOTINITIALIZED passes through unchanged, because CreateInstance gives it a message of its
  // own.
  if (FAILED(hr)) return hr;
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) {
    return RaiseFailure(
        "Kolvar runs on a single-threaded apartment's thread: call "
        "CoInitializeEx(NULL, COINIT_APARTMENTTHREADED) on the thread that "
        "creates it and pump its messages");
  }
  return S_OK;
}

ClassFactory::ClassFactory(IPropertyPage* (*create)()) : create_page_(create) {
  AddObject();
}

ClassFactory::~ClassFactory() { ReleaseObject(); }

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
  return InterlockedIncrement(&references_);
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
  // The count is kept in a local, since no member may be read after delete this.
  const ULONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                          void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  HRESULT hr = CheckApartment();
  if (hr == CO_E_NOTINITIALIZED) {
    return RaiseFailure(
        "COM is not initialised on this thread: call "
        "CoInitializeEx(NULL, COINIT_APARTMENTTHREADED) before creating "
        "Kolvar");
  }
  if (FAILED(hr)) return RPC_E_WRONG_THREAD;
  if (create_page_ != nullptr) {
    IPropertyPage* page = nullptr;
    try {
      page = create_page_();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // A successful query adds the caller's reference, so Release drops only the one from creation.
    // If the query fails, nobody else holds the page and Release frees it.
    hr = page->QueryInterface(iid, out);
    page->Release();
    return hr;
  }
  KolvarObject* object = nullptr;
  try {
    // Caught below by kind: Error keeps its own number, while other exceptions report just their
    // text.
    object = KolvarObject::Create();
  } catch (const Error& e) {
    return RaiseError(e.number(), e.what());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return RaiseFailure(e.what());
  }
  hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    AddLock();
  } else {
    ReleaseLock();
  }
  return S_OK;
}

}  // namespace kolvar::com
