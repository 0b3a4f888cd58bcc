// A TQS scale in software, without I/O or a clock: every call is given the
// current time, so tests step through settling exactly.
#pragma once

#include <chrono>
#include <string>

#include "sim/status_bytes.h"
#include "sim/weight_format.h"

namespace kolvar::sim {

using Seconds = std::chrono::duration<double>;

struct ScaleConfig {
  double capacity_kg = 150;
  // Dual range: the high range bits are set above this gross weight.
  double high_range_above_kg = 60;
  // Z acts only while the platter's load is within this of the calibrated
  // zero (2 % of capacity).
  double zero_range_kg = 3;
  // A gross weight this far below zero reads as under capacity.
  double under_limit_kg = 0.1;
  Seconds settle_time{1.5};
  Units units = Units::kPounds;
};

// What the scale holds at one moment, as its replies state it.
struct ScaleSnapshot {
  Units units = Units::kPounds;
  // False under or over capacity, when the weight fields show no number and
  // the weights below are 0.
  bool weight_shown = true;
  // The numbers of the W, H and M replies: in the units (total ounces for
  // pounds-ounces) at standard and high resolution, and grams for M.
  double weight = 0;
  double high_res_weight = 0;
  double metro_weight = 0;
  double gross_kg = 0;  // unrounded
  double tare_kg = 0;   // 0 in gross mode
  StatusFlags status;
  std::string status_bytes;
};

class ScaleModel {
 public:
  explicit ScaleModel(const ScaleConfig& config = {});

  // The whole reply to one command letter, after acting on it. A letter that
  // is no command is answered LF "?" CR ETX.
  std::string Answer(char command, Seconds now);

  ScaleSnapshot Snapshot(Seconds now) const;

  // The platter now carries kg (not added to what it held); the reading
  // moves there over the settle time with the motion bit set. Throws
  // std::invalid_argument for a negative or non-finite load.
  void PlaceLoad(double kg, Seconds now);
  void RemoveLoad(Seconds now);
  // A load a tenth above capacity, settling as any other.
  void PushOverCapacity(Seconds now);
  // For the loads placed from now on; 0 places them at once.
  void SetSettleTime(Seconds settle_time);

  const ScaleConfig& config() const { return config_; }

 private:
  double Platter(Seconds now) const;
  bool InMotion(Seconds now) const;
  double Gross(Seconds now) const;
  StatusFlags Flags(Seconds now) const;
  std::string WeightReply(char command, Seconds now) const;
  std::string StatusReply(Seconds now) const;
  void Zero(Seconds now);
  void Tare(Seconds now);

  ScaleConfig config_;
  Units units_;
  Seconds settle_time_;
  // The reading moves from load_from_kg_ to load_kg_ during the settling
  // that starts at settle_start_ and lasts settling_for_.
  double load_from_kg_ = 0;
  double load_kg_ = 0;
  Seconds settle_start_{0};
  Seconds settling_for_{0};
  double zero_offset_kg_ = 0;
  bool net_mode_ = false;
  double tare_kg_ = 0;
  bool zero_error_ = false;
};

}  // namespace kolvar::sim
