// The class factory of Kolvar. Objects are made only on an apartment
// thread, whose message loop runs the control's timers and links.
#pragma once

#include <unknwn.h>
#include <windows.h>

namespace kolvar::com {

class ClassFactory final : public IClassFactory {
 public:
  ClassFactory();
  ~ClassFactory();

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  LONG references_ = 1;
};

// S_OK on a single-threaded apartment's thread; else CO_E_NOTINITIALIZED
// (COM not initialised) or RPC_E_WRONG_THREAD (a multithreaded apartment).
HRESULT CheckApartment();

}  // namespace kolvar::com
