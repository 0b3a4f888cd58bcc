// The serial-port component (MSComm1) on the Win32 communications API: an
// overlapped read that completes with the first byte to arrive, then takes
// what else the driver holds; WaitCommEvent for breaks and line errors; the
// driver's own error flags (ClearCommError) as the CommEvent codes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/line_settings_text.h"
#include "kolvar/serial_port.h"
#include "kolvar/win_reactor.h"
#include "platform/common/serial_port_base.h"

namespace kolvar {

class WinSerialPort : public SerialPortBase<WinReactor> {
 public:
  WinSerialPort(WinReactor& reactor,
                std::function<std::string(int16_t)> port_name);
  ~WinSerialPort() override;

  bool PortOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  int32_t CommID() const override;

 private:
  // One overlapped operation and its manual-reset event.
  struct Operation {
    OVERLAPPED overlapped{};
    bool pending = false;
    WinReactor::WatchId watch = 0;
  };

  void Open() override;
  void Close() override;
  void ApplySettings(const LineSettings& settings,
                     const std::string& text) override;
  void DiscardOutput() override;
  void DiscardInput() override;
  std::string StartSending() override;
  std::size_t Unsent() const override { return out_.size() + writing_.size(); }
  std::string LostSystemReason() const override;

  bool CreateOperation(Operation& op, void (WinSerialPort::*done)());
  void DropOperation(Operation& op);
  // Each returns false when the device is gone.
  bool StartRead();
  bool StartWrite();
  void StartLineEventWait();
  void NoLineEvents();
  void OnRead();
  void OnWritten();
  void OnLineEvent();
  // The errors the driver has flagged since it was last asked; the bytes it
  // holds in *waiting.
  std::vector<int16_t> TakeErrors(DWORD* waiting);
  // err: the system's reason (by default the calling thread's last error),
  // or ERROR_SUCCESS for a hang-up.
  void DeviceLost(std::vector<int16_t>& codes, DWORD err = GetLastError());

  std::function<std::string(int16_t)> port_name_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  Operation read_;
  Operation write_;
  Operation line_event_;
  char read_byte_ = 0;
  std::string writing_;  // the bytes of the write in flight
  DWORD line_event_mask_ = 0;
  // False once the driver has refused to wait for line events (a
  // pseudo-terminal under Wine does); the flags are still read with every
  // chunk of input.
  bool line_events_ = true;
  bool closing_ = false;
  DWORD lost_error_ = ERROR_SUCCESS;
};

}  // namespace kolvar
