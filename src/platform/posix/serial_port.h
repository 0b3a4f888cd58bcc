// The serial-port component (MSComm1) on a termios device.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kolvar/posix_reactor.h"
#include "kolvar/serial_port.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/serial_driver.h"
#include "platform/posix/system_calls.h"

namespace kolvar {

class PosixSerialPort : public SerialPort {
 public:
  // The receive and transmit buffers hold at most this much; InBufferCount
  // is 16 bits wide.
  static constexpr std::size_t kBufferSize = 32767;

  PosixSerialPort(PosixReactor& reactor,
                  std::function<std::string(int16_t)> port_path,
                  SystemCalls& calls = RealSystemCalls(),
                  SerialDeviceChanged on_device_changed = {});
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  bool PortOpen() const override { return fd_ >= 0; }
  void SetPortOpen(bool open) override;
  int16_t CommPort() const override { return port_; }
  void SetCommPort(int16_t port) override;
  std::string Settings() const override { return settings_text_; }
  void SetSettings(const std::string& settings) override;
  int32_t CommID() const override { return fd_; }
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
  void Open();
  void Close();
  void RequireOpen(const char* operation) const;
  std::string Name() const;
  void OnReady(short revents);
  // Reads what the device holds; the events found, in order.
  std::vector<int16_t> ReadAvailable();
  // Writes what the device takes; the errno when the device is gone, else 0.
  int Flush();
  // err: the system's reason, or 0 for an end of file or a hang-up.
  void DeviceLost(int err);
  // Raises OnComm for each code; stops when a handler closed or destroyed
  // the port.
  void Raise(const std::vector<int16_t>& codes);
  void RaiseLater(std::vector<int16_t> codes);
  // Keeps which device the descriptor opened by path is, and tells
  // on_device_changed_ when the previous opening of path found another.
  void NoteDevice(int fd, const std::string& path);

  PosixReactor& reactor_;
  std::function<std::string(int16_t)> port_path_;
  SystemCalls& calls_;
  int16_t port_ = 1;
  int16_t open_port_ = 0;  // the number it was opened by
  std::string settings_text_ = "9600,N,8,1";
  LineSettings settings_;
  int fd_ = -1;
  std::string path_;
  PosixReactor::WatchId watch_ = 0;
  std::string in_;
  std::string out_;
  std::string partial_mark_;
  bool overflow_reported_ = false;
  int16_t input_len_ = 0;
  int16_t comm_event_ = 0;
  std::optional<LineErrorCounts> counts_;
  bool lost_ = false;
  int lost_errno_ = 0;
  std::string device_path_;
  std::function<void()> on_comm_;
  SerialDeviceChanged on_device_changed_;
  // What the last opening's path led to: the file system of its node and
  // the device number. Not the node's inode: a replugged adapter gets a new
  // node of the same device. A pseudo-terminal also by the time its node
  // was made, and by whether it was gone in between: a number that another
  // program took after the first one's terminal ended is the same device
  // number, and another terminal.
  struct DeviceIdentity {
    std::string path;
    dev_t node_device = 0;
    dev_t device = 0;
    std::optional<timespec> terminal_made;
    std::string name;
    // An opening since found no device there: a terminal's number that
    // comes back is then another terminal, even within one clock tick.
    bool vanished = false;
  };
  std::optional<DeviceIdentity> last_device_;
  // Goes with the object: a handler may destroy the port while it raises.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kolvar
