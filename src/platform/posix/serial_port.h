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
#include "platform/common/serial_port_base.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/serial_driver.h"
#include "platform/posix/system_calls.h"

namespace kolvar {

class PosixSerialPort : public SerialPortBase<PosixReactor> {
 public:
  PosixSerialPort(PosixReactor& reactor,
                  std::function<std::string(int16_t)> port_path,
                  SystemCalls& calls = RealSystemCalls(),
                  SerialDeviceChanged on_device_changed = {});
  ~PosixSerialPort() override;

  bool PortOpen() const override { return fd_ >= 0; }
  int32_t CommID() const override { return fd_; }

 private:
  void Open() override;
  void Close() override;
  void ApplySettings(const LineSettings& settings,
                     const std::string& text) override;
  void DiscardOutput() override;
  void DiscardInput() override;
  std::string StartSending() override;
  std::string LostSystemReason() const override;

  void OnReady(short revents);
  // Reads what the device holds; the events found, in order.
  std::vector<int16_t> ReadAvailable();
  // Writes what the device takes; the errno when the device is gone, else 0.
  int Flush();
  // err: the system's reason, or 0 for an end of file or a hang-up.
  void DeviceLost(int err);
  // Keeps which device the descriptor opened by path is, and tells
  // on_device_changed_ when the previous opening of path found another.
  void NoteDevice(int fd, const std::string& path);

  std::function<std::string(int16_t)> port_path_;
  SystemCalls& calls_;
  int fd_ = -1;
  PosixReactor::WatchId watch_ = 0;
  std::string partial_mark_;
  std::optional<LineErrorCounts> counts_;
  int lost_errno_ = 0;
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
};

}  // namespace kolvar
