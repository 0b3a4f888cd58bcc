#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kolvar/export.h"

namespace kolvar {

// The serial-port component (MSComm1): the operations and the one event that
// the control uses, with their classic names and meanings. Failures are
// thrown as ComponentError.
class KOLVAR_API SerialPort {
 public:
  // Codes that CommEvent reports with OnComm.
  static constexpr int16_t kEventSend = 1;
  static constexpr int16_t kEventReceive = 2;
  static constexpr int16_t kEventBreak = 1001;
  static constexpr int16_t kEventCtsTimeout = 1002;
  static constexpr int16_t kEventDsrTimeout = 1003;
  static constexpr int16_t kEventFrame = 1004;
  static constexpr int16_t kEventOverrun = 1006;
  static constexpr int16_t kEventCdTimeout = 1007;
  static constexpr int16_t kEventRxOver = 1008;
  static constexpr int16_t kEventRxParity = 1009;
  static constexpr int16_t kEventTxFull = 1010;
  static constexpr int16_t kEventDcb = 1011;

  virtual ~SerialPort();

  // Put true opens the port named by CommPort with Settings; put false
  // closes it.
  virtual bool PortOpen() const = 0;
  virtual void SetPortOpen(bool open) = 0;
  virtual int16_t CommPort() const = 0;
  virtual void SetCommPort(int16_t port) = 0;
  virtual std::string Settings() const = 0;
  virtual void SetSettings(const std::string& settings) = 0;
  virtual int32_t CommID() const = 0;
  virtual void SetCommID(int32_t id) = 0;
  // 0 discards unsent output.
  virtual void SetOutBufferCount(int16_t count) = 0;
  // Get: characters waiting to be read. Put 0 discards them.
  virtual int16_t InBufferCount() const = 0;
  virtual void SetInBufferCount(int16_t count) = 0;
  virtual void SetOutput(const std::string& data) = 0;
  // 0: the next Input returns everything that waits.
  virtual void SetInputLen(int16_t length) = 0;
  virtual std::string Input() = 0;
  virtual int16_t CommEvent() const = 0;
  virtual void SetOnComm(std::function<void()> handler) = 0;

  // Beyond the classic component; a component without them keeps the
  // defaults.
  //
  // Why the open device stopped working (removed, hung up), naming it and
  // the system's reason; empty while it works or while the port is closed.
  // A lost device also raises OnComm with kEventDcb.
  virtual std::string LostReason() const;
  // A device path that the next open uses whatever CommPort says; empty:
  // CommPort names the device. The default component takes only "".
  virtual std::string DevicePath() const;
  virtual void SetDevicePath(const std::string& path);
};

}  // namespace kolvar
