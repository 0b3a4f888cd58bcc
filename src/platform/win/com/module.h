// The DLL's own state: its module handle, the count of live objects and
// locks that DllCanUnloadNow answers from, and the type library.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include <string>

namespace kolvar::com {

HMODULE Module();
// The DLL's path, for registration and for loading its type library.
std::wstring ModulePath();

// Live objects and IClassFactory::LockServer locks.
void AddObject();
void ReleaseObject();
void AddLock();
void ReleaseLock();
bool InUse();

// The embedded type library and the type information of one of its types,
// loaded once a thread; the caller owns the reference it is given.
HRESULT TypeLibrary(ITypeLib** library);
HRESULT TypeInfoOf(REFGUID guid, ITypeInfo** info);

}  // namespace kolvar::com
