#include "platform/win/comm_state.h"

#include "kolvar/serial_port.h"

namespace kolvar {

void ApplyLineSettings(const LineSettings& s, DCB& dcb) {
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(s.baud);
  dcb.ByteSize = static_cast<BYTE>(s.data_bits);
  switch (s.parity) {
    case 'E': dcb.Parity = EVENPARITY; break;
    case 'O': dcb.Parity = ODDPARITY; break;
    case 'M': dcb.Parity = MARKPARITY; break;
    case 'S': dcb.Parity = SPACEPARITY; break;
    default: dcb.Parity = NOPARITY; break;
  }
  dcb.fParity = s.parity == 'N' ? FALSE : TRUE;
  switch (s.half_stop_bits) {
    case 3: dcb.StopBits = ONE5STOPBITS; break;
    case 4: dcb.StopBits = TWOSTOPBITS; break;
    default: dcb.StopBits = ONESTOPBIT; break;
  }
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  // A byte with a parity error arrives as it was received; the error is
  // told by the flags, not by a replacement character.
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  // Otherwise every read and write would fail after a line error until the
  // flags were read.
  dcb.fAbortOnError = FALSE;
}

std::vector<int16_t> CommEventsFromErrors(DWORD errors) {
  static constexpr struct {
    DWORD flag;
    int16_t code;
  } kCodes[] = {
      {CE_BREAK, SerialPort::kEventBreak},
      {CE_FRAME, SerialPort::kEventFrame},
      {CE_OVERRUN, SerialPort::kEventOverrun},
      {CE_RXOVER, SerialPort::kEventRxOver},
      {CE_RXPARITY, SerialPort::kEventRxParity},
      {CE_TXFULL, SerialPort::kEventTxFull},
  };
  std::vector<int16_t> codes;
  for (const auto& c : kCodes) {
    if ((errors & c.flag) != 0) codes.push_back(c.code);
  }
  return codes;
}

}  // namespace kolvar
