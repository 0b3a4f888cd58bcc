// The public enumerations of the control (module KVConst). Every one is a
// 32-bit signed type; a property of an enumeration type accepts any 32-bit
// value, also one outside its list of constants.
#pragma once

#include <cstdint>

namespace kolvar {

// Truth values are 16 bits wide: True is -1 (all bits set), False is 0.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

enum KV_UOM_ENUM : int32_t {
  kvNotAvailable = 0,
  kvMetro = 1,
  kvPounds = 2,
  kvKilograms = 3,
  kvGrams = 4,
  kvOunces = 5,
  kvPoundsOunces = 6,
};

enum KV_NOTIFY_ENUM : int32_t {
  kvNoWtNotification = 0,
  kvEveryWeight = 1,
  kvChangedWeight = 2,
};

enum KV_STATUSNOTIFY_ENUM : int32_t {
  kvNoStatusNotification = 0,
  kvEveryStatus = 1,
  kvChangedStatus = 2,
};

enum KV_RANGE_ENUM : int32_t {
  kvLowRange = 0,
  kvHighRange = 1,
};

enum KV_MODE_ENUM : int32_t {
  kvNetMode = 0,
  kvGrossMode = 1,
};

enum KV_OPMODE_ENUM : int32_t {
  kvAsync = 0,
  kvSyncStdReso = 1,
  kvSyncHighReso = 2,
  kvSyncMetro = 3,
};

enum KV_SYNCRATE_ENUM : int32_t {
  kvSyncFastest = 0,
  kvSync1PerSec = 1,
  kvSync2PerSec = 2,
  kvSync3PerSec = 3,
  kvSync4PerSec = 4,
  kvSync5PerSec = 5,
  kvSync6PerSec = 6,
  kvSync7PerSec = 7,
  kvSync8PerSec = 8,
  kvSync9PerSec = 9,
  kvSync10PerSec = 10,
};

enum KV_COMMTYPE_ENUM : int32_t {
  kvRS232 = 0,
  kvTCPClient = 1,
  kvTCPServer = 2,
};

}  // namespace kolvar
