// The class factories of Kolvar and of its property pages. Objects are made
// only on an apartment thread, whose message loop runs the control's
// timers and links.
#pragma once

#include <ocidl.h>
#include <unknwn.h>
#include <windows.h>

namespace kolvar::com {

class ClassFactory final : public IClassFactory {
 public:
  // The control's factory, or a property page's (made by create).
  explicit ClassFactory(IPropertyPage* (*create)() = nullptr);
  ~ClassFactory();

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  LONG references_ = 1;
  IPropertyPage* (*create_page_)();
};

// S_OK on a single-threaded apartment's thread; else CO_E_NOTINITIALIZED
// (COM not initialised) or RPC_E_WRONG_THREAD (a multithreaded apartment).
HRESULT CheckApartment();

}  // namespace kolvar::com
