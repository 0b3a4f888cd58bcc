/*
 * Checks how the status reply of a scale becomes flags, range, mode and kept characters. The table
 * pairs raw replies with worked-out results and runs them through ReadStatusReply alone, with
 * FlagsOf folding the nine flags into one string of digits. The last test sends replies through a
 * Kolvar on a FakeHost, whose properties outlive a single reply.
 */
#include "protocol/status_decoding.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"
#include "support/kolvar_test_access.h"

namespace kolvar {
namespace {

// Flags in property order: InMotion, AtZero, RamError, EepromError,
// UnderCapacity, OverCapacity, RomError, CalibError, then ZeroError.
struct StatusCase {
  std::string name;
  std::string reply;
  std::string flags;  // nine characters, '1' for true
  KV_RANGE_ENUM range;
  KV_MODE_ENUM mode;
  // The bytes expected to be kept, with bit 7 cleared; on a short line they run into the
  // terminator.
  std::string chars;
};

std::string FlagsOf(const StatusReading& s) {
  std::string f;
  for (int16_t v :
       {s.in_motion, s.at_zero, s.ram_error, s.eeprom_error, s.under_capacity,
        s.over_capacity, s.rom_error, s.calib_error, s.zero_error}) {
    // A value that is neither constant would come out as '0' below and pass for a cleared flag.
    EXPECT_TRUE(v == kTrue || v == kFalse);
    f += v == kTrue ? '1' : '0';
  }
  return f;
}

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusExamples : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusExamples, DecodeAsWorkedOut) {
  const StatusCase& c = GetParam();
  const StatusReading s = ReadStatusReply(c.reply);
  EXPECT_EQ(FlagsOf(s), c.flags);
  EXPECT_EQ(s.range, c.range);
  EXPECT_EQ(s.mode, c.mode);
  EXPECT_EQ(s.chars, c.chars);
}

// Decoding starts after the last line feed before the first CR ETX and takes at least two bytes,
// even from the terminator. In ShortLine the second byte is CR, 0x0D: its bits 0, 2 and 3 give
// under capacity, ROM error and calibration error. A third byte with bit 2 set (0x34) means net,
// without it (0x31) gross; with no third byte the mode is net.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusExamples,
    ::testing::Values(
        StatusCase{"Clear", "\n\x30\x30\r\x03", "000000000", kvLowRange,
                   kvNetMode, "\x30\x30"},
        StatusCase{"Motion", "\n\x31\x40\x34\r\x03", "100000000", kvLowRange,
                   kvNetMode, "\x31\x40\x34"},
        StatusCase{"HighRangeGross", "\n\x32\x50\x33\r\x03", "010000000",
                   kvHighRange, kvGrossMode, "\x32\x50\x33"},
        StatusCase{"CalibAndZeroError", "\n\x30\x48\x38\r\x03", "000000011",
                   kvLowRange, kvGrossMode, "\x30\x48\x38"},
        StatusCase{"OneRangeBit", "\n\x30\x40\x31\r\x03", "000000000",
                   kvLowRange, kvGrossMode, "\x30\x40\x31"},
        StatusCase{"HighBitsDropped", "\n\xB1\xC0\xB4\r\x03", "100000000",
                   kvLowRange, kvNetMode, "\x31\x40\x34"},
        StatusCase{"SecondLine", "\n  12 lb\r\n\x32\x30\r\x03", "010000000",
                   kvLowRange, kvNetMode, "\x32\x30"},
        StatusCase{"ShortLine", "\n\x30\r\x03", "000010110", kvLowRange,
                   kvNetMode, std::string("\x30\x0D")},
        StatusCase{"EmptyLine", "\n\r\x03", "101111000", kvLowRange, kvNetMode,
                   std::string("\x0D\x03")},
        StatusCase{"NoTerminator", "\n\x31\x31", "000000000", kvLowRange,
                   kvNetMode, ""},
        StatusCase{"NoLineFeed", "\x31\x31\r\x03", "000000000", kvLowRange,
                   kvNetMode, ""},
        StatusCase{"Empty", "", "000000000", kvLowRange, kvNetMode, ""},
        StatusCase{"FirstTerminatorCounts", "\n\x31\x30\r\x03\n\x32\x30\r\x03",
                   "100000000", kvLowRange, kvNetMode, "\x31\x30"}),
    [](const auto& info) { return info.param.name; });

// Through the control: flags of an earlier reply never survive, and in
// design mode nothing changes.
TEST(DecodeStatus, StartsFromClearedFlagsAndKeepsDesignModeValues) {
  testing::FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  KolvarTestAccess::ReadingOf(k).DecodeStatus("\n\x33\x4F\x38\r\x03");
  EXPECT_EQ(k.InMotion(), kTrue);
  EXPECT_EQ(k.CalibError(), kTrue);
  EXPECT_EQ(k.ZeroError(), kTrue);
  EXPECT_EQ(k.WtMode(), kvGrossMode);

  // With no third byte in this reply, gross mode and the zero error can go only through the reset
  // before decoding, not through a bit of the reply.
  KolvarTestAccess::ReadingOf(k).DecodeStatus("\n\x30\x30\r\x03");
  EXPECT_EQ(k.InMotion(), kFalse);
  EXPECT_EQ(k.CalibError(), kFalse);
  EXPECT_EQ(k.ZeroError(), kFalse);
  EXPECT_EQ(k.WtMode(), kvNetMode);
  EXPECT_EQ(k.StatusChars(), "00");

  // The same reply that set the flags above now has to leave "00" in place and notify no change.
  host.user_mode = false;
  host.property_changes.clear();
  KolvarTestAccess::ReadingOf(k).DecodeStatus("\n\x33\x4F\x38\r\x03");
  EXPECT_EQ(k.InMotion(), kFalse);
  EXPECT_EQ(k.StatusChars(), "00");
  EXPECT_TRUE(host.property_changes.empty());
}

}  // namespace
}  // namespace kolvar
