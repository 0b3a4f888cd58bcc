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

namespace kolvar {

class WinSerialPort : public SerialPort {
 public:
  // The receive and transmit buffers hold at most this much; InBufferCount
  // is 16 bits wide.
  static constexpr std::size_t kBufferSize = 32767;

  WinSerialPort(WinReactor& reactor,
                std::function<std::string(int16_t)> port_name);
  ~WinSerialPort() override;
  WinSerialPort(const WinSerialPort&) = delete;
  WinSerialPort& operator=(const WinSerialPort&) = delete;

  bool PortOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  void SetPortOpen(bool open) override;
  int16_t CommPort() const override { return port_; }
  void SetCommPort(int16_t port) override;
  std::string Settings() const override { return settings_text_; }
  void SetSettings(const std::string& settings) override;
  int32_t CommID() const override;
  void SetCommID(int32_t id) override;
  void SetOutBufferCount(int16_t count) override;
  int16_t InBufferCount() const override;
  void SetInBufferCount(int16_t count) override;
  void SetOutput(const std::string& data) override;
  void SetInputLen(int16_t length) override;
  std::string Input() override;
  int16_t CommEvent() const override { return comm_event_; }
  void SetOnComm(std::function<void()> handler) override {
    on_comm_ = std::move(handler);
  }
  std::string LostReason() const override;
  std::string DevicePath() const override { return device_path_; }
  void SetDevicePath(const std::string& path) override;

 private:
  // One overlapped operation and its manual-reset event.
  struct Operation {
    OVERLAPPED overlapped{};
    bool pending = false;
    WinReactor::WatchId watch = 0;
  };

  void Open();
  void Close();
  void RequireOpen(const char* operation) const;
  std::string Name() const;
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
  void Keep(const std::string& data, std::vector<int16_t>& codes);
  // err: the system's reason (by default the calling thread's last error),
  // or ERROR_SUCCESS for a hang-up.
  void DeviceLost(std::vector<int16_t>& codes, DWORD err = GetLastError());
  void Raise(const std::vector<int16_t>& codes);
  void RaiseLater(std::vector<int16_t> codes);

  WinReactor& reactor_;
  std::function<std::string(int16_t)> port_name_;
  int16_t port_ = 1;
  int16_t open_port_ = 0;  // the number it was opened by
  std::string settings_text_ = "9600,N,8,1";
  LineSettings settings_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string path_;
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
  std::string in_;
  std::string out_;
  int16_t input_len_ = 0;
  int16_t comm_event_ = 0;
  bool overflow_reported_ = false;
  bool lost_ = false;
  DWORD lost_error_ = ERROR_SUCCESS;
  std::string device_path_;
  std::function<void()> on_comm_;
  // Goes with the object: a handler may destroy the port while it raises.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kolvar
