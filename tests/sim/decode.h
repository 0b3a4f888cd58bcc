// The control's own decoders applied to the simulator's replies.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kolvar/constants.h"
#include "protocol/status_decoding.h"
#include "protocol/weight_decoding.h"
#include "sim/scale_model.h"

namespace kolvar::sim::testing {

inline KV_UOM_ENUM ControlUnits(Units units) {
  switch (units) {
    case Units::kPounds: return kvPounds;
    case Units::kKilograms: return kvKilograms;
    case Units::kGrams: return kvGrams;
    case Units::kOunces: return kvOunces;
    case Units::kPoundsOunces: return kvPoundsOunces;
  }
  return kvNotAvailable;
}

inline int16_t Truth(bool b) { return b ? kTrue : kFalse; }

// The status line decodes to exactly the flags the snapshot holds.
inline void ExpectStatusMatches(const std::string& reply,
                                const ScaleSnapshot& s) {
  const StatusReading r = ReadStatusReply(reply);
  EXPECT_EQ(r.in_motion, Truth(s.status.in_motion));
  EXPECT_EQ(r.at_zero, Truth(s.status.at_zero));
  EXPECT_EQ(r.ram_error, kFalse);
  EXPECT_EQ(r.eeprom_error, kFalse);
  EXPECT_EQ(r.under_capacity, Truth(s.status.under_capacity));
  EXPECT_EQ(r.over_capacity, Truth(s.status.over_capacity));
  EXPECT_EQ(r.rom_error, kFalse);
  EXPECT_EQ(r.calib_error, kFalse);
  EXPECT_EQ(r.range, s.status.high_range ? kvHighRange : kvLowRange);
  EXPECT_EQ(r.mode, s.status.net_mode ? kvNetMode : kvGrossMode);
  EXPECT_EQ(r.zero_error, Truth(s.status.zero_error));
  EXPECT_EQ(r.chars, s.status_bytes);
}

// The weight field decodes to the units and number the snapshot holds for
// this command ('W', 'H' or 'M').
inline void ExpectWeightMatches(const std::string& reply, char command,
                                const ScaleSnapshot& s) {
  const auto r = ReadWeightReply(reply);
  ASSERT_TRUE(r.has_value()) << reply;
  ASSERT_TRUE(r->has_line) << reply;
  EXPECT_EQ(r->units, command == 'M' ? kvMetro : ControlUnits(s.units))
      << r->text;
  const double expected = command == 'W'   ? s.weight
                          : command == 'H' ? s.high_res_weight
                                           : s.metro_weight;
  // Exact but for the control taking pounds-ounces' ounces to single.
  EXPECT_NEAR(r->value, expected, 1e-6 * std::max(1.0, std::fabs(expected)))
      << r->text;
}

}  // namespace kolvar::sim::testing
