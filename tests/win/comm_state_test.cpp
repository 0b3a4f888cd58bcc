// What a settings text sets in the device control block, and which
// CommEvent codes the driver's error flags stand for.
#include "platform/win/comm_state.h"

#include <vector>

#include "gtest/gtest.h"
#include "kolvar/serial_port.h"

namespace kolvar {
namespace {

// One settings text and the control block values it must give. The parity_checked value stands
// apart from parity because the block keeps the scheme in Parity and the switch for checking in
// fParity: "1200,M,6,1" needs MARKPARITY and true, "9600,N,8,1" needs NOPARITY and false.
struct Applied {
  const char* text;
  DWORD baud;
  BYTE size;
  BYTE parity;
  bool parity_checked;
  BYTE stop_bits;
};

TEST(CommState, AppliedToTheDeviceControlBlock) {
  const Applied cases[] = {
      {"9600,N,8,1", 9600, 8, NOPARITY, false, ONESTOPBIT},
      {"9600,E,7,1", 9600, 7, EVENPARITY, true, ONESTOPBIT},
      {"19200,O,7,2", 19200, 7, ODDPARITY, true, TWOSTOPBITS},
      {"1200,M,6,1", 1200, 6, MARKPARITY, true, ONESTOPBIT},
      {"4800,S,8,2", 4800, 8, SPACEPARITY, true, TWOSTOPBITS},
      {"300,N,5,1.5", 300, 5, NOPARITY, false, ONE5STOPBITS},
      {"14400,n,8,1", 14400, 8, NOPARITY, false, ONESTOPBIT},
  };
  for (const Applied& c : cases) {
    SCOPED_TRACE(c.text);
    const LineSettingsParse parse = ParseLineSettings(c.text);
    // The assertion leaves the test on a failed parse, since parse.settings is dereferenced below.
    ASSERT_TRUE(parse.settings) << parse.problem;
    // What the driver had before, all of it to be overwritten.
    DCB dcb{};
    // Starting these fields non-zero makes the checks below fail if ApplyLineSettings leaves one
    // as it found it. In a zeroed block an untouched field would pass.
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fAbortOnError = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.fNull = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    ApplyLineSettings(*parse.settings, dcb);
    EXPECT_EQ(dcb.DCBlength, sizeof dcb);
    EXPECT_EQ(dcb.BaudRate, c.baud);
    EXPECT_EQ(dcb.ByteSize, c.size);
    EXPECT_EQ(dcb.Parity, c.parity);
    // fParity is a one-bit field, so it is turned into a bool before it is compared.
    EXPECT_EQ(dcb.fParity != 0, c.parity_checked);
    EXPECT_EQ(dcb.StopBits, c.stop_bits);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fAbortOnError);
    EXPECT_FALSE(dcb.fErrorChar);
    EXPECT_FALSE(dcb.fNull);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  }
}

struct Flags {
  DWORD errors;
  std::vector<int16_t> codes;
};

TEST(CommState, DriverErrorFlagsAreTheClassicCodes) {
  // The codes are compared in order. The combined row names CE_RXPARITY first yet expects break,
  // frame, parity: a mask keeps no order, so CommEventsFromErrors sets it.
  const Flags cases[] = {
      {0, {}},
      {CE_BREAK, {SerialPort::kEventBreak}},
      {CE_FRAME, {SerialPort::kEventFrame}},
      {CE_OVERRUN, {SerialPort::kEventOverrun}},
      {CE_RXOVER, {SerialPort::kEventRxOver}},
      {CE_RXPARITY, {SerialPort::kEventRxParity}},
      {CE_TXFULL, {SerialPort::kEventTxFull}},
      {CE_RXPARITY | CE_BREAK | CE_FRAME,
       {SerialPort::kEventBreak, SerialPort::kEventFrame,
        SerialPort::kEventRxParity}},
      // Flags with no code of their own (printer errors) raise nothing.
      {CE_DNS | CE_IOE | CE_MODE, {}},
  };
  for (const Flags& c : cases) {
    // A failure prints the mask in decimal, so CE_BREAK (0x10) shows as 16.
    EXPECT_EQ(CommEventsFromErrors(c.errors), c.codes) << c.errors;
  }
}

}  // namespace
}  // namespace kolvar
