/*
 * Turns a weight into the text of a weight field. The formatters scale the magnitude to an integer
 * count of its last decimal place, so rounding happens once and the digits are then cut by integer
 * division. The sign is added afterwards, and a value that rounds to zero gets none. Out-of-range
 * fields keep the layout and put fill characters where the digits would be.
 */
#include "sim/weight_format.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kolvar::sim {
namespace {

constexpr double kKilogramsPerPound = 0.45359237;
constexpr int kNumberWidth = 8;
constexpr int kPoundsWidth = 4;

std::int64_t PowerOfTen(int decimals) {
  std::int64_t p = 1;
  for (int i = 0; i < decimals; ++i) p *= 10;
  return p;
}

// Exact text of a non-negative scaled integer: (1234, 2) -> "12.34".
std::string ScaledText(std::int64_t scaled, int decimals) {
  const std::int64_t p = PowerOfTen(decimals);
  std::string text = std::to_string(scaled / p);
  if (decimals > 0) {
    std::string fraction = std::to_string(scaled % p);
    // The remainder loses its leading zeros when it becomes text, so they are put back: 1205 with
    // 2 decimals splits into 12 and 5 and gives "12.05".
    text += '.' + std::string(decimals - fraction.size(), '0') + fraction;
  }
  return text;
}

std::string PadLeft(std::string text, int width) {
  // Text already wider than the field is kept whole; the field then grows rather than losing
  // digits.
  if (static_cast<int>(text.size()) < width) {
    text.insert(0, width - text.size(), ' ');
  }
  return text;
}

std::string NumberField(double value, int decimals, std::string_view marker) {
  const std::int64_t scaled =
      std::llround(std::fabs(value) * PowerOfTen(decimals));
  std::string number = ScaledText(scaled, decimals);
  // At 2 decimals -0.004 scales to 0 and shows as "0.00", without a sign.
  if (value < 0 && scaled != 0) number.insert(0, 1, '-');
  return PadLeft(std::move(number), kNumberWidth) + ' ' + std::string(marker);
}

std::string PoundsOuncesField(double ounces, int decimals) {
  const std::int64_t p = PowerOfTen(decimals);
  const std::int64_t scaled = std::llround(std::fabs(ounces) * p);
  const std::string sign = ounces < 0 && scaled != 0 ? "-" : "";
  // Split only after rounding, so the ounces cannot show as 16.0: 31.96 oz at 1 decimal scales to
  // 320, which is 2 lb 0.0 oz.
  const std::int64_t pounds = scaled / (16 * p);
  const std::int64_t rest = scaled % (16 * p);
  return PadLeft(sign + std::to_string(pounds), kPoundsWidth) + " lb " + sign +
         ScaledText(rest, decimals) + " oz";
}

}  // namespace

Units NextUnits(Units units) {
  switch (units) {
    case Units::kPounds: return Units::kKilograms;
    case Units::kKilograms: return Units::kGrams;
    case Units::kGrams: return Units::kOunces;
    case Units::kOunces: return Units::kPoundsOunces;
    case Units::kPoundsOunces: return Units::kPounds;
  }
  return Units::kPounds;
}

std::string_view UnitsName(Units units) {
  switch (units) {
    case Units::kPounds: return "lb";
    case Units::kKilograms: return "kg";
    case Units::kGrams: return "g";
    case Units::kOunces: return "oz";
    case Units::kPoundsOunces: return "lb-oz";
  }
  return "";
}

double FromKilograms(double kg, Units units) {
  switch (units) {
    case Units::kPounds: return kg / kKilogramsPerPound;
    case Units::kKilograms: return kg;
    case Units::kGrams: return kg * 1000;
    case Units::kOunces:
    case Units::kPoundsOunces: return kg / kKilogramsPerPound * 16;
  }
  return kg;
}

int StandardDecimals(Units units) {
  switch (units) {
    case Units::kPounds: return 2;
    case Units::kKilograms: return 3;
    case Units::kGrams: return 0;
    case Units::kOunces:
    case Units::kPoundsOunces: return 1;
  }
  return 0;
}

double RoundToPlaces(double value, int decimals) {
  const double p = static_cast<double>(PowerOfTen(decimals));
  // Rounds the magnitude with halves going up, as NumberField does, so the number agrees with its
  // text: -0.125 at 2 decimals gives -0.13.
  const std::int64_t scaled = std::llround(std::fabs(value) * p);
  const double rounded = static_cast<double>(scaled) / p;
  return value < 0 ? -rounded : rounded;
}

std::string FormatWeightField(double value, Units units, int decimals) {
  if (units == Units::kPoundsOunces) return PoundsOuncesField(value, decimals);
  return NumberField(value, decimals, UnitsName(units));
}

std::string FormatMetroField(double grams) {
  return NumberField(grams, kMetroDecimals, "MM");
}

std::string FormatOutOfRangeField(OutOfRange which, Units units) {
  const char fill = which == OutOfRange::kOver ? '^' : '_';
  if (units == Units::kPoundsOunces) {
    // Three fills take the place of ounces such as "4.5".
    return std::string(kPoundsWidth, fill) + " lb " + std::string(3, fill) +
           " oz";
  }
  return std::string(kNumberWidth, fill) + ' ' + std::string(UnitsName(units));
}

std::string FormatOutOfRangeMetroField(OutOfRange which) {
  const char fill = which == OutOfRange::kOver ? '^' : '_';
  return std::string(kNumberWidth, fill) + " MM";
}

}  // namespace kolvar::sim
