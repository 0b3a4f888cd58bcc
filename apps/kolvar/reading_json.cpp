#include "reading_json.h"

#include <cmath>
#include <string>

#include "kolvar/constants.h"

namespace kolvar::app {
namespace {

// Whole pounds as a JSON integer while a double holds them exactly.
nlohmann::ordered_json Pounds(double pounds) {
  constexpr double kExactUpTo = 9007199254740992.0;  // 2^53
  if (std::fabs(pounds) < kExactUpTo) {
    return static_cast<std::int64_t>(pounds);
  }
  return pounds;
}

}  // namespace

void AddReadingJson(nlohmann::ordered_json& out, float wt, int32_t units,
                    const StatusFlags& flags) {
  const std::string condition = CapacityCondition(flags);
  const bool pounds_ounces = units == kvPoundsOunces;
  if (condition.empty()) {
    out["weight"] = ShortDouble(wt);
  } else {
    out["weight"] = nullptr;
  }
  out["units"] = pounds_ounces ? "oz" : UnitsWord(units);
  if (pounds_ounces) {
    out["display_units"] = UnitsWord(units);
    if (condition.empty() && std::isfinite(wt)) {
      const PoundsOunces split = SplitOunces(wt);
      out["pounds"] = Pounds(split.pounds);
      out["ounces"] = split.ounces;
    } else {
      out["pounds"] = nullptr;
      out["ounces"] = nullptr;
    }
  }
  if (!condition.empty()) out["condition"] = condition;
}

}  // namespace kolvar::app
