#include "platform/posix/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "kolvar/error.h"
#include "platform/posix/custom_baud.h"
#include "platform/posix/marked_input.h"
#include "platform/posix/serial_open_error.h"

namespace kolvar {

namespace {

std::string OwnerGroup(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  std::array<char, 4096> buffer{};
  group g{};
  group* found = nullptr;
  if (getgrgid_r(st.st_gid, &g, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return "";
  }
  return g.gr_name;
}

// Unix98 pseudo-terminal slaves, and the legacy BSD ones.
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return (m >= 136 && m <= 143) || m == 3;
}

// A pseudo-terminal has no line format: some kernels ignore the data bits
// and parity, others refuse them. Its format is the one it can take.
// A rate without a termios constant follows through termios2; a
// pseudo-terminal has no speed to take it.
int SetAttributes(int fd, termios t, int baud) {
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    const int err = errno;
    if (err != EINVAL || !IsPseudoTerminal(fd)) return err;
    t.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= CS8;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return errno;
  }
  if (BaudConstant(baud) || IsPseudoTerminal(fd)) return 0;
  return SetCustomBaud(fd, baud);
}

std::vector<int16_t> CounterEvents(const LineErrorCounts& before,
                                   const LineErrorCounts& after) {
  std::vector<int16_t> codes;
  if (after.brk != before.brk) codes.push_back(SerialPort::kEventBreak);
  if (after.frame != before.frame) codes.push_back(SerialPort::kEventFrame);
  if (after.overrun != before.overrun) {
    codes.push_back(SerialPort::kEventOverrun);
  }
  if (after.parity != before.parity)
    codes.push_back(SerialPort::kEventRxParity);
  return codes;
}

// The name the system gives the open device (/dev/pts/7), else its
// numbers.
std::string DeviceName(int fd, const struct stat& st) {
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
  if (n > 0) return std::string(target.data(), static_cast<std::size_t>(n));
  return "device " + std::to_string(major(st.st_rdev)) + ":" +
         std::to_string(minor(st.st_rdev));
}

}  // namespace

std::unique_ptr<SerialPort> MakePosixSerialPort(
    PosixReactor& reactor, std::function<std::string(int16_t)> port_path,
    SerialDeviceChanged on_device_changed) {
  return std::make_unique<PosixSerialPort>(reactor, std::move(port_path),
                                           RealSystemCalls(),
                                           std::move(on_device_changed));
}

PosixSerialPort::PosixSerialPort(PosixReactor& reactor,
                                 std::function<std::string(int16_t)> port_path,
                                 SystemCalls& calls,
                                 SerialDeviceChanged on_device_changed)
    : SerialPortBase(reactor, "descriptor"),
      port_path_(std::move(port_path)),
      calls_(calls),
      on_device_changed_(std::move(on_device_changed)) {}

PosixSerialPort::~PosixSerialPort() { Close(); }

std::string PosixSerialPort::LostSystemReason() const {
  return lost_errno_ != 0 ? std::strerror(lost_errno_) : "";
}

void PosixSerialPort::Open() {
  const std::string path =
      device_path_.empty() ? port_path_(port_) : device_path_;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if ((err == ENOENT || err == ENXIO || err == ENODEV) && last_device_ &&
        last_device_->path == path) {
      last_device_->vanished = true;
    }
    throw SerialOpenError(
        port_, path, err,
        err == EACCES || err == EPERM ? OwnerGroup(path) : "");
  }
  auto fail = [&](ComponentError error) {
    ioctl(fd, TIOCNXCL);  // exclusive use would outlive this descriptor
    close(fd);
    return error;
  };
  if (!isatty(fd)) {
    throw fail(ComponentError(error_number::kPortUnavailable,
                              "Cannot open serial port " +
                                  std::to_string(port_) + " (" + path +
                                  "): it is not a serial device"));
  }
  // The lock keeps out other programs that take it the same way; TIOCEXCL
  // keeps out every later open() that is not root's.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    throw fail(SerialOpenError(port_, path, err, ""));
  }
  ioctl(fd, TIOCEXCL);
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    const int err = errno;
    throw fail(ComponentError(error_number::kCannotSetCommState,
                              "Cannot read the line settings of serial port " +
                                  std::to_string(port_) + " (" + path +
                                  "): " + std::strerror(err)));
  }
  ApplyLineSettings(settings_, t);
  // Not read back: a pseudo-terminal takes the settings but reports CS8
  // without parity.
  if (const int err = SetAttributes(fd, t, settings_.baud); err != 0) {
    throw fail(ComponentError(error_number::kCannotSetCommState,
                              "Cannot set " + settings_text_ +
                                  " on serial port " + std::to_string(port_) +
                                  " (" + path + "): " + std::strerror(err)));
  }
  RequestLowLatency(fd);
  tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  path_ = path;
  open_port_ = port_;
  lost_ = false;
  counts_ = ReadLineErrorCounts(fd);
  watch_ = reactor_.AddWatch(fd_, POLLIN, [this](short r) { OnReady(r); });
  NoteDevice(fd, path);
}

namespace {

// The slave side of a Unix 98 pseudo-terminal (majors 136 to 143), whose
// node devpts makes anew for each terminal.
bool IsPseudoTerminal(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
         major(st.st_rdev) <= 143;
}

}  // namespace

// The descriptor's own device, not the path's now: the path may have been
// pointed elsewhere since the open.
void PosixSerialPort::NoteDevice(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  DeviceIdentity now{path, st.st_dev, st.st_rdev, std::nullopt,
                     DeviceName(fd, st)};
  if (IsPseudoTerminal(st)) now.terminal_made = st.st_ctim;
  const auto same_time = [](const std::optional<timespec>& a,
                            const std::optional<timespec>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec));
  };
  const bool changed =
      last_device_ && last_device_->path == path &&
      (last_device_->node_device != now.node_device ||
       last_device_->device != now.device ||
       !same_time(last_device_->terminal_made, now.terminal_made) ||
       (now.terminal_made && last_device_->vanished));
  if (changed && on_device_changed_) {
    reactor_.Post([tell = on_device_changed_,
                   change = SerialDeviceChange{path, last_device_->name,
                                               now.name}] { tell(change); });
  }
  last_device_ = std::move(now);
}

void PosixSerialPort::Close() {
  if (fd_ < 0) return;
  reactor_.RemoveWatch(watch_);
  watch_ = 0;
  // Exclusive use is a property of the device, not of this descriptor: it
  // would outlive the close while another descriptor stays open.
  ioctl(fd_, TIOCNXCL);
  // Unsent output would hold close() until it drained, up to half a minute
  // on a slow or held line.
  tcflush(fd_, TCOFLUSH);
  close(fd_);
  fd_ = -1;
  partial_mark_.clear();
  ForgetBuffers();
}

void PosixSerialPort::ApplySettings(const LineSettings& settings,
                                    const std::string& text) {
  termios t{};
  if (tcgetattr(fd_, &t) == 0) ApplyLineSettings(settings, t);
  if (const int err = SetAttributes(fd_, t, settings.baud); err != 0) {
    throw ComponentError(
        error_number::kCannotSetCommState,
        "Cannot set " + text + " on the " + Name() + ": " + std::strerror(err));
  }
}

void PosixSerialPort::DiscardOutput() {
  tcflush(fd_, TCOFLUSH);
  if (!lost_) reactor_.SetWatchEvents(watch_, POLLIN);
}

void PosixSerialPort::DiscardInput() {
  partial_mark_.clear();
  tcflush(fd_, TCIFLUSH);
}

std::string PosixSerialPort::StartSending() {
  if (const int err = Flush(); err != 0) return std::strerror(err);
  return {};
}

int PosixSerialPort::Flush() {
  while (!out_.empty()) {
    const ssize_t n = calls_.Write(fd_, out_.data(), out_.size());
    if (n > 0) {
      out_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    const int err = n < 0 ? errno : EIO;
    DeviceLost(err);
    return err;
  }
  reactor_.SetWatchEvents(watch_, out_.empty() ? POLLIN : POLLIN | POLLOUT);
  return 0;
}

void PosixSerialPort::DeviceLost(int err) {
  // The descriptor stays open, and PortOpen true, until the application
  // closes the port; it is no longer polled, or a hung-up line would wake
  // every pass.
  if (!lost_) lost_errno_ = err;
  lost_ = true;
  out_.clear();
  reactor_.SetWatchEvents(watch_, 0);
}

// A chunk at a time into the receive buffer, so reading a flood holds no
// more than the buffer and one chunk; what finds the buffer full is lost,
// as on the classic component, with RxOver.
std::vector<int16_t> PosixSerialPort::ReadAvailable() {
  std::array<char, 4096> chunk;  // written before it is read
  std::vector<int16_t> codes;
  bool gone = false;
  bool overflow = false;
  int gone_errno = 0;
  // Enough for one pass; the rest is read on the next.
  for (std::size_t read_so_far = 0; read_so_far < 4 * kBufferSize;) {
    const ssize_t n = calls_.Read(fd_, chunk.data(), chunk.size());
    if (n > 0) {
      read_so_far += static_cast<std::size_t>(n);
      const auto size = static_cast<std::size_t>(n);
      // Bytes with no mark in them, nor one cut off before them, are data
      // as they stand: kept without a copy to decode.
      if (partial_mark_.empty() &&
          std::memchr(chunk.data(), '\xFF', size) == nullptr) {
        if (Keep(std::string_view(chunk.data(), size))) overflow = true;
        continue;
      }
      std::string raw = std::move(partial_mark_);
      raw.append(chunk.data(), size);
      MarkedInput decoded = DecodeMarkedInput(raw, settings_.parity != 'N');
      partial_mark_ = std::move(decoded.pending);
      for (const int16_t code : decoded.events) AddOnce(codes, code);
      if (Keep(decoded.data)) overflow = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    gone = true;  // end of file on a hung-up line, or EIO
    gone_errno = n < 0 ? errno : 0;
    break;
  }
  if (counts_) {
    // Where the driver counts, its counters alone decide: they tell framing
    // from parity errors, see overruns, which leave no mark, and move when
    // the byte arrives, which can be a read before its mark does.
    if (const auto now = ReadLineErrorCounts(fd_)) {
      codes = CounterEvents(*counts_, *now);
      counts_ = now;
    }
  }
  if (overflow) AddOnce(codes, kEventRxOver);
  if (gone) {
    DeviceLost(gone_errno);
    AddOnce(codes, kEventDcb);
  }
  return codes;
}

void PosixSerialPort::OnReady(short revents) {
  if (fd_ < 0) return;
  std::vector<int16_t> codes;
  if ((revents & POLLOUT) != 0 && Flush() != 0) {
    RaiseLater({kEventDcb});
    return;
  }
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) codes = ReadAvailable();
  if ((revents & POLLNVAL) != 0) {
    DeviceLost(EBADF);
    AddOnce(codes, kEventDcb);
  }
  RaiseLater(std::move(codes));
}

}  // namespace kolvar
