// Units of the simulated scale and the text of its weight field.
#pragma once

#include <string>
#include <string_view>

namespace kolvar::sim {

// In the order the U command cycles through them.
enum class Units { kPounds, kKilograms, kGrams, kOunces, kPoundsOunces };

Units NextUnits(Units units);
std::string_view UnitsName(Units units);  // "lb", "kg", "g", "oz", "lb-oz"

// A mass in kilograms expressed in the units; pounds-ounces in ounces, as
// the control reads that field.
double FromKilograms(double kg, Units units);

// Decimal places of the standard weight reply; high resolution adds one.
int StandardDecimals(Units units);

// The value rounded to the given decimal places, as the field shows it.
double RoundToPlaces(double value, int decimals);

// The weight field of a weight reply: the number right-aligned, then the
// units marker ("   12.34 lb", "  10 lb 4.5 oz"). A negative pounds-ounces
// weight signs both numbers ("  -2 lb -3.0 oz") because the control adds the
// ounces with their own sign.
std::string FormatWeightField(double value, Units units, int decimals);

// The metrology field: grams to one decimal place with the marker "MM".
std::string FormatMetroField(double grams);
inline constexpr int kMetroDecimals = 1;

enum class OutOfRange { kUnder, kOver };

// The field shown instead of a number beyond capacity ("^^^^^^^^ kg" over,
// "________ kg" under): the units marker stays, the number reads as 0.
std::string FormatOutOfRangeField(OutOfRange which, Units units);
std::string FormatOutOfRangeMetroField(OutOfRange which);

}  // namespace kolvar::sim
