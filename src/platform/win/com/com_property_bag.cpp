/*
 * Carries property values between the control and a COM container's property bag. Reading turns a
 * stored VARIANT into a PropertyValue, and writing does the reverse but skips values equal to
 * their default, which reading supplies again for an absent key. Other failures are thrown as
 * Error through BagError.
 */
#include "com_property_bag.h"

#include <string>

#include "kolvar/error.h"
#include "variant_value.h"
#include "win_text.h"

namespace kolvar::com {
namespace {

// The cases follow the order of PropertyValue's alternatives and must change with it.
ValueType TypeOf(const PropertyValue& value) {
  switch (value.index()) {
    case 0: return ValueType::kBoolean;
    case 1: return ValueType::kInt16;
    case 2: return ValueType::kInt32;
    case 3: return ValueType::kSingle;
    default: return ValueType::kString;
  }
}

Value AsValue(const PropertyValue& value) {
  return std::visit([](const auto& v) -> Value { return v; }, value);
}

// The cast keeps the code from printing as negative: 0x80070057 appears as 2147942487.
[[noreturn]] void BagError(const std::string& key, HRESULT hr,
                           const char* what) {
  throw Error(error_number::kFileError,
              "The container's property bag cannot " + std::string(what) + " " +
                  key + " (HRESULT " +
                  std::to_string(static_cast<unsigned long>(hr)) + ")");
}

}  // namespace

PropertyValue ComPropertyBag::ReadProperty(const std::string& key,
                                           const PropertyValue& default_value) {
  const std::wstring name = Utf8ToWide(key);
  VARIANT stored;
  VariantInit(&stored);  // VT_EMPTY: the bag's own type
  const HRESULT hr = bag_.Read(name.c_str(), &stored, log_);
  if (FAILED(hr)) {
    // Absent: the default, as from the property file.
    if (hr == E_INVALIDARG) return default_value;
    BagError(key, hr, "read");
  }
  // As stored: a bag that keeps text gives text, and the control converts.
  PropertyValue result = default_value;
  // The stored type decides the result's type, not the default's. VT_EMPTY leaves the default in
  // place.
  switch (V_VT(&stored)) {
    case VT_BOOL: result = V_BOOL(&stored) != VARIANT_FALSE; break;
    case VT_I2: result = static_cast<int16_t>(V_I2(&stored)); break;
    case VT_I4: result = static_cast<int32_t>(V_I4(&stored)); break;
    case VT_R4: result = V_R4(&stored); break;
    case VT_EMPTY: break;
    // Text and other types go through a string: a VT_UI1 of 7 becomes "7".
    default: {
      VARIANT text;
      VariantInit(&text);
      if (FAILED(VariantChangeType(&text, &stored, 0, VT_BSTR))) {
        // BagError does not return, so the stored value is cleared first.
        VariantClear(&stored);
        BagError(key, DISP_E_TYPEMISMATCH, "convert");
      }
      // The length comes from the BSTR itself, which may be null when empty; SysStringLen then
      // gives 0.
      result = WideToUtf8(
          std::wstring_view(V_BSTR(&text), SysStringLen(V_BSTR(&text))));
      VariantClear(&text);
    }
  }
  VariantClear(&stored);
  return result;
}

void ComPropertyBag::WriteProperty(const std::string& key,
                                   const PropertyValue& value,
                                   const PropertyValue& default_value) {
  // Equality includes the type: a 16-bit 5 differs from a 32-bit 5 and is written.
  if (value == default_value) return;
  VARIANT variant;
  HRESULT hr = ToVariant(AsValue(value), TypeOf(value), &variant);
  if (SUCCEEDED(hr)) {
    const std::wstring name = Utf8ToWide(key);
    hr = bag_.Write(name.c_str(), &variant);
    VariantClear(&variant);
  }
  if (FAILED(hr)) BagError(key, hr, "write");
}

}  // namespace kolvar::com
