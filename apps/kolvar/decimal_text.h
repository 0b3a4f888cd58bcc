// Decimal numbers as people type them to the kolvar command and read them
// from it: '.' is the decimal point in every locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvar::app {

// The whole text as a finite number: an optional sign, digits with at most
// one '.', an optional exponent ("2.5", "-0.125", "1.5e2"). Nothing for any
// other text, "2,5" among them.
std::optional<double> ReadDecimal(std::string_view text);

// At most six significant digits, as printf's %g gives them in the C
// locale: "2.5", "0.333333".
std::string DecimalText(double value);

}  // namespace kolvar::app
