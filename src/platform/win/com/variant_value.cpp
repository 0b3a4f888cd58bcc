/*
 * Converts between Automation VARIANTs and the Value type in both directions. FromVariant turns an
 * incoming argument into a Value and throws on what it cannot convert, while ToVariant and
 * WriteBack report failure by HRESULT. WriteBack builds its result with ToVariant, then hands it
 * to the caller's variable, so ownership of a BSTR passes along that path. Text crosses between
 * UTF-16 and UTF-8 here.
 */
#include "variant_value.h"

#include <cstdint>
#include <string>

#include "kolvar/error.h"
#include "win_text.h"

namespace kolvar::com {
namespace {

[[noreturn]] void Mismatch(VARTYPE type) {
  throw Error(error_number::kTypeMismatch,
              "Type mismatch: a value of variant type " + std::to_string(type) +
                  " is not a number or a text");
}

std::string FromBstr(BSTR text) {
  // A null BSTR counts as an empty string. Otherwise the stored length is used, so embedded zero
  // characters survive.
  if (text == nullptr) return {};
  return WideToUtf8(std::wstring_view(text, SysStringLen(text)));
}

}  // namespace

BSTR ToBstr(std::string_view text) {
  const std::wstring wide = Utf8ToWide(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

Value FromVariant(const VARIANT& variant) {
  const VARIANT* v = &variant;
  if (V_VT(v) == (VT_BYREF | VT_VARIANT)) v = V_VARIANTREF(v);
  const bool byref = (V_VT(v) & VT_BYREF) != 0;
  // Only the by-reference bit is masked off: an array keeps VT_ARRAY and falls to the default
  // case.
  switch (V_VT(v) & ~VT_BYREF) {
    case VT_EMPTY: return std::monostate{};
    case VT_BOOL: return (byref ? *V_BOOLREF(v) : V_BOOL(v)) != VARIANT_FALSE;
    case VT_I2: return static_cast<int16_t>(byref ? *V_I2REF(v) : V_I2(v));
    case VT_I4: return static_cast<int32_t>(byref ? *V_I4REF(v) : V_I4(v));
    case VT_R4: return byref ? *V_R4REF(v) : V_R4(v);
    case VT_R8: return byref ? *V_R8REF(v) : V_R8(v);
    case VT_BSTR: return FromBstr(byref ? *V_BSTRREF(v) : V_BSTR(v));
    default: break;
  }
  // Bytes, currency, dates, unsigned and 64-bit integers: as a number.
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(v), 0, VT_R8))) {
    Mismatch(V_VT(v));
  }
  // A double owns nothing, so number needs no VariantClear. 64-bit integers beyond 2^53 may be
  // rounded.
  return V_R8(&number);
}

// The Value must hold the alternative that type names, or std::get throws std::bad_variant_access.
HRESULT ToVariant(const Value& value, ValueType type, VARIANT* out) {
  VariantInit(out);
  switch (type) {
    case ValueType::kNone: return S_OK;
    case ValueType::kBoolean:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = std::get<bool>(value) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case ValueType::kInt16:
      V_VT(out) = VT_I2;
      V_I2(out) = std::get<int16_t>(value);
      return S_OK;
    case ValueType::kInt32:
      V_VT(out) = VT_I4;
      V_I4(out) = std::get<int32_t>(value);
      return S_OK;
    case ValueType::kSingle:
      V_VT(out) = VT_R4;
      V_R4(out) = std::get<float>(value);
      return S_OK;
    case ValueType::kString:
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = ToBstr(std::get<std::string>(value));
      // Even an empty text gets an allocated BSTR, so null means that memory ran out.
      return V_BSTR(out) != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  return E_UNEXPECTED;
}

HRESULT WriteBack(const Value& value, ValueType type, VARIANT* argument) {
  if ((V_VT(argument) & VT_BYREF) == 0) return S_OK;
  VARIANT typed;
  // Converted before the argument is touched, so a failure leaves the caller's variable as it was.
  HRESULT hr = ToVariant(value, type, &typed);
  if (FAILED(hr)) return hr;
  if (V_VT(argument) == (VT_BYREF | VT_VARIANT)) {
    VARIANT* target = V_VARIANTREF(argument);
    VariantClear(target);
    *target = typed;  // the target takes the BSTR, if any
    return S_OK;
  }
  // A by-reference of another type: converted to it, as a typed client
  // declared it.
  const VARTYPE wanted = V_VT(argument) & ~VT_BYREF;
  // For example, an Int32 of 70000 for a VT_I2 reference overflows, and the error is returned with
  // nothing written.
  if (wanted != V_VT(&typed)) {
    hr = VariantChangeType(&typed, &typed, 0, wanted);
    if (FAILED(hr)) {
      VariantClear(&typed);
      return hr;
    }
  }
  switch (wanted) {
    case VT_BOOL: *V_BOOLREF(argument) = V_BOOL(&typed); break;
    case VT_I2: *V_I2REF(argument) = V_I2(&typed); break;
    case VT_I4: *V_I4REF(argument) = V_I4(&typed); break;
    case VT_R4: *V_R4REF(argument) = V_R4(&typed); break;
    case VT_R8: *V_R8REF(argument) = V_R8(&typed); break;
    case VT_BSTR:
      // The old string is freed and the new one handed over, hence the return that skips the
      // VariantClear below.
      SysFreeString(*V_BSTRREF(argument));
      *V_BSTRREF(argument) = V_BSTR(&typed);
      return S_OK;
    default: VariantClear(&typed); return DISP_E_TYPEMISMATCH;
  }
  VariantClear(&typed);
  return S_OK;
}

}  // namespace kolvar::com
