// The serial-port component's rules on every platform: its properties and
// what they refuse, the receive and transmit buffers, the device lost, and
// the OnComm events it raises. A platform's port derives from it and does
// only what calls its own system.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_settings_text.h"
#include "kolvar/error.h"
#include "kolvar/serial_port.h"

namespace kolvar {

// Adds code to codes unless it is there already.
inline void AddOnce(std::vector<int16_t>& codes, int16_t code) {
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
    codes.push_back(code);
  }
}

// Reactor: the platform's event loop interface (Post).
template <typename Reactor>
class SerialPortBase : public SerialPort {
 public:
  // The receive and transmit buffers hold at most this much; InBufferCount
  // is 16 bits wide.
  static constexpr std::size_t kBufferSize = 32767;

  SerialPortBase(const SerialPortBase&) = delete;
  SerialPortBase& operator=(const SerialPortBase&) = delete;

  void SetPortOpen(bool open) override {
    if (!open) {
      Close();
      return;
    }
    if (PortOpen()) {
      throw ComponentError(error_number::kPortAlreadyOpen,
                           "The " + Name() + " is already open");
    }
    Open();
  }
  int16_t CommPort() const override { return port_; }
  void SetCommPort(int16_t port) override {
    if (port < 1) {
      throw ComponentError(error_number::kInvalidPortNumber,
                           "Invalid port number " + std::to_string(port) +
                               ": serial ports are numbered from 1");
    }
    // While open, the new number is for the next opening.
    port_ = port;
  }
  std::string Settings() const override { return settings_text_; }
  void SetSettings(const std::string& settings) override {
    const LineSettingsParse parse = ParseLineSettings(settings);
    if (!parse.settings) {
      throw ComponentError(
          error_number::kInvalidPropertyValue,
          "Invalid Settings \"" + settings + "\": " + parse.problem +
              "; give baud,parity,data,stop such as 9600,N,8,1");
    }
    if (PortOpen()) ApplySettings(*parse.settings, settings);
    settings_ = *parse.settings;
    settings_text_ = settings;
  }
  void SetCommID(int32_t) override {
    throw ComponentError(error_number::kPropertyReadOnly,
                         std::string("CommID is read-only: it is the ") +
                             comm_id_is_ +
                             " of the open serial port (-1 while closed)");
  }
  void SetOutBufferCount(int16_t count) override {
    RequireOpen("OutBufferCount");
    if (count != 0) {
      throw ComponentError(error_number::kInvalidPropertyValue,
                           "OutBufferCount can only be set to 0 (discard "
                           "unsent output)");
    }
    out_.clear();
    DiscardOutput();
  }
  int16_t InBufferCount() const override {
    RequireOpen("InBufferCount");
    return static_cast<int16_t>(std::min(in_.size(), kBufferSize));
  }
  void SetInBufferCount(int16_t count) override {
    RequireOpen("InBufferCount");
    if (count != 0) {
      throw ComponentError(error_number::kInvalidPropertyValue,
                           "InBufferCount can only be set to 0 (discard "
                           "unread input)");
    }
    DiscardInput();
    in_ = std::string();
  }
  void SetOutput(const std::string& data) override {
    RequireOpen("Output");
    if (lost_) {
      throw ComponentError(error_number::kPortUnavailable,
                           "Cannot write to the " + Name() +
                               ": the device was removed or hung up; close "
                               "the port and open it again");
    }
    if (Unsent() + data.size() > kBufferSize) {
      // Reported as the classic component did, as an event, not as an
      // error of the put.
      RaiseLater({kEventTxFull});
      return;
    }
    out_ += data;
    if (const std::string reason = StartSending(); !reason.empty()) {
      throw ComponentError(error_number::kPortUnavailable,
                           "Cannot write to the " + Name() + ": " + reason +
                               "; close the port and open it again");
    }
  }
  void SetInputLen(int16_t length) override {
    if (length < 0) {
      throw ComponentError(error_number::kInvalidPropertyValue,
                           "InputLen " + std::to_string(length) +
                               " is negative; 0 reads everything that waits");
    }
    input_len_ = length;
  }
  std::string Input() override {
    RequireOpen("Input");
    const std::size_t n =
        input_len_ == 0
            ? in_.size()
            : std::min(in_.size(), static_cast<std::size_t>(input_len_));
    std::string data;
    if (n == in_.size()) {
      data.swap(in_);  // the buffer's room goes with the bytes
    } else {
      data = in_.substr(0, n);
      in_.erase(0, n);
    }
    return data;
  }
  int16_t CommEvent() const override { return comm_event_; }
  void SetOnComm(std::function<void()> handler) override {
    on_comm_ = std::move(handler);
  }
  std::string LostReason() const override {
    if (!PortOpen() || !lost_) return {};
    const std::string why = LostSystemReason();
    return "The " + Name() + " was removed or hung up (" +
           (why.empty() ? std::string("the line hung up") : why) + ")";
  }
  std::string DevicePath() const override { return device_path_; }
  void SetDevicePath(const std::string& path) override {
    if (path.find('\0') != std::string::npos) {
      throw ComponentError(error_number::kInvalidPropertyValue,
                           "A device path cannot hold a NUL byte");
    }
    // While open, the path is for the next opening.
    device_path_ = path;
  }

 protected:
  // comm_id_is: what CommID is on this system ("descriptor").
  SerialPortBase(Reactor& reactor, const char* comm_id_is)
      : reactor_(reactor), comm_id_is_(comm_id_is) {}
  ~SerialPortBase() override = default;

  // Opens the device of device_path_, else of port_, with settings_; sets
  // path_ and open_port_. Throws ComponentError when it cannot.
  virtual void Open() = 0;
  // Closes the device (nothing when closed) and calls ForgetBuffers.
  virtual void Close() = 0;
  // Sets settings on the open device; throws ComponentError when it cannot.
  virtual void ApplySettings(const LineSettings& settings,
                             const std::string& text) = 0;
  // The device's own part of discarding unsent output or unread input.
  virtual void DiscardOutput() = 0;
  virtual void DiscardInput() = 0;
  // Starts sending out_; the system's reason when the device is gone.
  virtual std::string StartSending() = 0;
  // The bytes not yet sent, also those the system is sending now.
  virtual std::size_t Unsent() const { return out_.size(); }
  // The system's words for why the device was lost; empty for a hang-up.
  virtual std::string LostSystemReason() const = 0;

  std::string Name() const {
    return "serial port " + std::to_string(open_port_) + " (" + path_ + ")";
  }
  void RequireOpen(const char* operation) const {
    if (!PortOpen()) {
      throw ComponentError(error_number::kPortNotOpen,
                           std::string(operation) + ": serial port " +
                               std::to_string(port_) +
                               " is not open; open it first");
    }
  }
  // Keeps what fits of data in the receive buffer. True when bytes were
  // lost for the first time since the buffer last had room: one overflow
  // is one RxOver, however many reads find the buffer full.
  bool Keep(std::string_view data) {
    if (in_.size() < kBufferSize) overflow_reported_ = false;
    const std::size_t room = kBufferSize - std::min(in_.size(), kBufferSize);
    if (data.size() <= room) {
      in_ += data;
      return false;
    }
    in_ += data.substr(0, room);
    if (overflow_reported_) return false;
    overflow_reported_ = true;
    return true;
  }
  // On Close: the buffers' room is given back, not only their bytes.
  void ForgetBuffers() {
    in_ = std::string();
    out_ = std::string();
    lost_ = false;
  }
  // From a posted call, not from inside a watch's handler: the loop keeps
  // a running watch out of nested passes, so a command that the
  // application sends from its OnComm handling could never read its reply.
  void RaiseLater(std::vector<int16_t> codes) {
    if (codes.empty()) return;
    reactor_.Post(
        [this, alive = std::weak_ptr<bool>(alive_), codes = std::move(codes)] {
          if (!alive.expired()) Raise(codes);
        });
  }

  Reactor& reactor_;
  int16_t port_ = 1;
  int16_t open_port_ = 0;  // the number it was opened by
  std::string settings_text_ = "9600,N,8,1";
  LineSettings settings_;
  std::string path_;
  std::string in_;
  std::string out_;
  bool overflow_reported_ = false;
  bool lost_ = false;
  std::string device_path_;

 private:
  // Raises OnComm for each code; stops when a handler closed or destroyed
  // the port.
  void Raise(const std::vector<int16_t>& codes) {
    const std::weak_ptr<bool> alive = alive_;
    for (const int16_t code : codes) {
      if (alive.expired() || !PortOpen()) return;
      comm_event_ = code;
      if (on_comm_) {
        const std::function<void()> handler = on_comm_;
        handler();
      }
    }
  }

  const char* comm_id_is_;
  int16_t input_len_ = 0;
  int16_t comm_event_ = 0;
  std::function<void()> on_comm_;
  // Goes with the object: a handler may destroy the port while it raises.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kolvar
