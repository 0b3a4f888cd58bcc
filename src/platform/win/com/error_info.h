// The control's errors as automation reports them: the number in an
// HRESULT of FACILITY_CONTROL (0x800A0000 | number), which VBScript and VBA
// read back as Err.Number, and the text in the thread's IErrorInfo as
// Err.Description.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include <cstdint>
#include <string_view>

namespace kolvar::com {

HRESULT ErrorResult(int32_t number);
// Sets the thread's IErrorInfo and returns ErrorResult(number).
HRESULT RaiseError(int32_t number, std::string_view text);
// A failure that has no number of the control's: E_FAIL with the text.
HRESULT RaiseFailure(std::string_view text);
// For IDispatch::Invoke: the thread's IErrorInfo into *exception, and
// DISP_E_EXCEPTION.
HRESULT TakeErrorInfo(HRESULT hr, EXCEPINFO* exception);

}  // namespace kolvar::com
