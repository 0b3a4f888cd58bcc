/*
 * Keeps the DLL's handle and its two usage counts, and answers COM's entry points from them.
 * DllMain stores the handle at load; ModulePath, and through it TypeLibrary, depend on it.
 * DllCanUnloadNow reports S_OK only when the object count and the lock count are both zero.
 * DllGetClassObject picks what a class factory is to make from the class ID.
 */
#include "module.h"

#include <atomic>
#include <string>

#include "class_factory.h"
#include "com_property_page.h"
#include "kolvar_ocx.h"
#include "page_ids.h"
#include "registration.h"

namespace kolvar::com {
namespace {

HMODULE g_module = nullptr;
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

}  // namespace

HMODULE Module() { return g_module; }

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(g_module, path.data(),
                                       static_cast<DWORD>(path.size()));
    // A full buffer means the path was cut off, so the size doubles, 260 to 520 and on, until the
    // length returned is below it.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void AddObject() { ++g_objects; }
void ReleaseObject() { --g_objects; }
void AddLock() { ++g_locks; }
void ReleaseLock() { --g_locks; }
bool InUse() { return g_objects > 0 || g_locks > 0; }

HRESULT TypeLibrary(ITypeLib** library) {
  return LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, library);
}

HRESULT TypeInfoOf(REFGUID guid, ITypeInfo** info) {
  ITypeLib* library = nullptr;
  HRESULT hr = TypeLibrary(&library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(guid, info);
  library->Release();
  return hr;
}

}  // namespace kolvar::com

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    kolvar::com::g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllCanUnloadNow() { return kolvar::com::InUse() ? S_FALSE : S_OK; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  using namespace kolvar::com;
  // Stays null for CLSID_Kolvar itself; a property page's class ID sets the function that creates
  // that page.
  IPropertyPage* (*page)() = nullptr;
  if (IsEqualCLSID(clsid, CLSID_CommPort)) {
    page = &CreateCommPortPage;
  } else if (IsEqualCLSID(clsid, CLSID_WtNotify)) {
    page = &CreateWtNotifyPage;
  } else if (IsEqualCLSID(clsid, CLSID_StatNotify)) {
    page = &CreateStatNotifyPage;
  } else if (IsEqualCLSID(clsid, CLSID_Updates)) {
    page = &CreateUpdatesPage;
  } else if (!IsEqualCLSID(clsid, CLSID_Kolvar)) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  auto* factory = new (std::nothrow) ClassFactory(page);
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, out);
  // Drops the creating reference; after a successful QueryInterface the caller's own keeps the
  // factory alive.
  factory->Release();
  return hr;
}

STDAPI DllRegisterServer() { return kolvar::com::RegisterServer(); }

STDAPI DllUnregisterServer() { return kolvar::com::UnregisterServer(); }
