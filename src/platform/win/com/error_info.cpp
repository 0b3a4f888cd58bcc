/*
 * Carries an error from C++ to an automation client. Raise leaves the text on the thread and
 * returns the code; TakeErrorInfo later collects both into the EXCEPINFO of an Invoke call, so the
 * two must run on the same thread.
 */
#include "error_info.h"

#include <string>

#include "kolvar_ocx.h"
#include "variant_value.h"

namespace kolvar::com {
namespace {

constexpr wchar_t kSource[] = L"Kolvar.Kolvar";

HRESULT Raise(HRESULT hr, std::string_view text) {
  ICreateErrorInfo* create = nullptr;
  // Failing to build the error object costs only the text: the caller's code is returned on every
  // path.
  if (FAILED(CreateErrorInfo(&create))) return hr;
  create->SetGUID(IID__Kolvar);
  create->SetSource(const_cast<LPOLESTR>(kSource));
  BSTR description = ToBstr(text);
  create->SetDescription(description);
  SysFreeString(description);
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo,
                                       reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
}

}  // namespace

HRESULT ErrorResult(int32_t number) {
  // Only the low 16 bits of the number survive: 380 becomes 0x800A017C.
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL,
                      static_cast<uint16_t>(number));
}

HRESULT RaiseError(int32_t number, std::string_view text) {
  return Raise(ErrorResult(number), text);
}

HRESULT RaiseFailure(std::string_view text) { return Raise(E_FAIL, text); }

HRESULT TakeErrorInfo(HRESULT hr, EXCEPINFO* exception) {
  *exception = EXCEPINFO{};
  exception->scode = hr;
  IErrorInfo* info = nullptr;
  // GetErrorInfo also clears the thread's error, so it is reported once. The two strings then
  // belong to the caller of Invoke.
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    info->GetSource(&exception->bstrSource);
    info->GetDescription(&exception->bstrDescription);
    info->Release();
  }
  return DISP_E_EXCEPTION;
}

}  // namespace kolvar::com
