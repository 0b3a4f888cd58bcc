#include "platform/win/serial_port.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "kolvar/error.h"
#include "platform/win/comm_state.h"
#include "platform/win/serial_open_error.h"
#include "platform/win/win_text.h"

namespace kolvar {

namespace {

// Input taken in one pass at most; the rest is taken on the next.
constexpr std::size_t kReadPerPass = 4 * WinSerialPort::kBufferSize;
constexpr std::size_t kChunk = 4096;

// "COM3" opens as \\.\COM3, the form that also reaches COM10 and above; a
// name that already is a device path is used as it is.
std::string ComDevicePath(const std::string& name) {
  if (name.rfind("\\\\.\\", 0) == 0 || name.rfind("\\\\?\\", 0) == 0) {
    return name;
  }
  return "\\\\.\\" + name;
}

// A Unix pseudo-terminal that Wine presents as a COM port: the file behind
// the handle is a /dev/pts device on Wine's drive of the Unix root.
bool IsWinePseudoTerminal(HANDLE h) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH, 0);
  return n > 0 && n < MAX_PATH &&
         std::wstring_view(path, n).find(L"\\dev\\pts\\") !=
             std::wstring_view::npos;
}

// A pseudo-terminal has no line format: Linux ignores the data bits and
// parity, or refuses them. Its format is the one it can take; the speed
// and the rest of the settings still apply.
bool SetLineState(HANDLE h, DCB& dcb) {
  if (SetCommState(h, &dcb)) return true;
  const DWORD err = GetLastError();
  if (!IsWinePseudoTerminal(h)) {
    SetLastError(err);
    return false;
  }
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.fParity = FALSE;
  dcb.StopBits = ONESTOPBIT;
  return SetCommState(h, &dcb);
}

void AddAll(std::vector<int16_t>& codes, const std::vector<int16_t>& more) {
  for (const int16_t code : more) AddOnce(codes, code);
}

}  // namespace

std::unique_ptr<SerialPort> MakeWinSerialPort(
    WinReactor& reactor, std::function<std::string(int16_t)> port_name) {
  return std::make_unique<WinSerialPort>(reactor, std::move(port_name));
}

WinSerialPort::WinSerialPort(WinReactor& reactor,
                             std::function<std::string(int16_t)> port_name)
    : SerialPortBase(reactor, "handle"), port_name_(std::move(port_name)) {}

WinSerialPort::~WinSerialPort() { Close(); }

int32_t WinSerialPort::CommID() const {
  if (handle_ == INVALID_HANDLE_VALUE) return -1;
  // Handles are 32 bits wide in meaning on 64-bit Windows too.
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(handle_));
}

bool WinSerialPort::CreateOperation(Operation& op,
                                    void (WinSerialPort::*done)()) {
  op = Operation{};
  op.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (op.overlapped.hEvent == nullptr) return false;
  op.watch = reactor_.AddWatch(op.overlapped.hEvent,
                               [this, done] { (this->*done)(); });
  return true;
}

void WinSerialPort::DropOperation(Operation& op) {
  if (op.watch != 0) reactor_.RemoveWatch(op.watch);
  if (op.pending) {
    // The driver writes into the operation's buffers until it completes.
    DWORD n = 0;
    GetOverlappedResult(handle_, &op.overlapped, &n, TRUE);
  }
  if (op.overlapped.hEvent != nullptr) CloseHandle(op.overlapped.hEvent);
  op = Operation{};
}

std::string WinSerialPort::LostSystemReason() const {
  return lost_error_ != ERROR_SUCCESS ? SystemErrorText(lost_error_) : "";
}

void WinSerialPort::Open() {
  const std::string name =
      device_path_.empty() ? port_name_(port_) : device_path_;
  const std::wstring path = Utf8ToWide(ComDevicePath(name));
  // Share mode 0: no other program has the port while it is open here.
  const HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw SerialOpenError(port_, name, GetLastError());
  }
  const std::string where =
      "serial port " + std::to_string(port_) + " (" + name + ")";
  auto fail = [&](int32_t number, const std::string& text) {
    const std::string reason = SystemErrorText(GetLastError());
    CloseHandle(h);
    return ComponentError(number, text + ": " + reason);
  };
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    throw fail(error_number::kPortUnavailable,
               "Cannot open " + where + ": it is not a serial device");
  }
  ApplyLineSettings(settings_, dcb);
  if (!SetLineState(h, dcb)) {
    throw fail(error_number::kCannotSetCommState,
               "Cannot set " + settings_text_ + " on " + where);
  }
  // No time-outs: a read completes when the bytes it asks for are there,
  // and it asks for one byte, or for what the driver already holds.
  COMMTIMEOUTS timeouts{};
  if (!SetCommTimeouts(h, &timeouts) || !SetCommMask(h, EV_BREAK | EV_ERR)) {
    throw fail(error_number::kCannotSetCommState,
               "Cannot set up the events and time-outs of " + where);
  }
  PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  ClearCommError(h, nullptr, nullptr);

  handle_ = h;
  path_ = name;
  open_port_ = port_;
  lost_ = false;
  overflow_reported_ = false;
  line_events_ = true;
  bool reading = false;
  try {
    reading = CreateOperation(read_, &WinSerialPort::OnRead) &&
              CreateOperation(write_, &WinSerialPort::OnWritten) &&
              CreateOperation(line_event_, &WinSerialPort::OnLineEvent) &&
              StartRead();
  } catch (...) {
    // The loop has no room for another watch: the port is not half open.
    Close();
    throw;
  }
  if (!reading) {
    const std::string reason = SystemErrorText(GetLastError());
    Close();
    throw ComponentError(error_number::kPortUnavailable,
                         "Cannot read from " + where + ": " + reason);
  }
  StartLineEventWait();
}

void WinSerialPort::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  closing_ = true;
  CancelIoEx(handle_, nullptr);
  DropOperation(read_);
  DropOperation(write_);
  DropOperation(line_event_);
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  closing_ = false;
  writing_.clear();
  ForgetBuffers();
}

void WinSerialPort::ApplySettings(const LineSettings& settings,
                                  const std::string& text) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle_, &dcb) ||
      (ApplyLineSettings(settings, dcb), !SetLineState(handle_, dcb))) {
    throw ComponentError(error_number::kCannotSetCommState,
                         "Cannot set " + text + " on the " + Name() + ": " +
                             SystemErrorText(GetLastError()));
  }
}

void WinSerialPort::DiscardOutput() {
  // The write in flight ends as aborted.
  PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
}

void WinSerialPort::DiscardInput() {
  // A byte whose read has completed but not yet been taken is unread input
  // too.
  if (read_.pending &&
      WaitForSingleObject(read_.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
    OnRead();
  }
  PurgeComm(handle_, PURGE_RXCLEAR);
}

std::string WinSerialPort::StartSending() {
  if (write_.pending || StartWrite()) return {};
  const std::string reason = SystemErrorText(GetLastError());
  std::vector<int16_t> codes;
  DeviceLost(codes);
  return reason;
}

bool WinSerialPort::StartRead() {
  if (ReadFile(handle_, &read_byte_, 1, nullptr, &read_.overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    // Also when it completed at once: its event is set, and the completion
    // is taken on the next pass.
    read_.pending = true;
    return true;
  }
  return false;
}

bool WinSerialPort::StartWrite() {
  if (out_.empty()) {
    // The event of the write that completed stays set until the next write
    // starts: left so, the loop would find it ready on every pass.
    ResetEvent(write_.overlapped.hEvent);
    return true;
  }
  writing_ = out_.substr(0, std::min(out_.size(), kChunk));
  out_.erase(0, writing_.size());
  if (WriteFile(handle_, writing_.data(), static_cast<DWORD>(writing_.size()),
                nullptr, &write_.overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    write_.pending = true;
    return true;
  }
  writing_.clear();
  return false;
}

void WinSerialPort::StartLineEventWait() {
  if (!line_events_ || lost_) return;
  line_event_mask_ = 0;
  if (WaitCommEvent(handle_, &line_event_mask_, &line_event_.overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    line_event_.pending = true;
  } else {
    NoLineEvents();
  }
}

// The flags are still read with every chunk of input; the operation's event,
// which nothing resets now, leaves the loop's wait.
void WinSerialPort::NoLineEvents() {
  line_events_ = false;
  ResetEvent(line_event_.overlapped.hEvent);
  reactor_.SetWatchEnabled(line_event_.watch, false);
}

std::vector<int16_t> WinSerialPort::TakeErrors(DWORD* waiting) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle_, &errors, &status)) {
    *waiting = 0;
    return {};
  }
  *waiting = status.cbInQue;
  return CommEventsFromErrors(errors);
}

void WinSerialPort::OnRead() {
  if (!read_.pending) return;
  std::vector<int16_t> codes;
  DWORD n = 0;
  if (!GetOverlappedResult(handle_, &read_.overlapped, &n, FALSE)) {
    const DWORD err = GetLastError();
    if (err == ERROR_IO_INCOMPLETE) return;
    read_.pending = false;
    if (err == ERROR_OPERATION_ABORTED && !closing_ && StartRead()) return;
    DeviceLost(codes);
    RaiseLater(std::move(codes));
    return;
  }
  read_.pending = false;
  if (n == 0) {
    // End of file: the line was hung up.
    DeviceLost(codes, ERROR_SUCCESS);
    RaiseLater(std::move(codes));
    return;
  }
  std::string data(1, read_byte_);
  DWORD waiting = 0;
  codes = TakeErrors(&waiting);
  while (waiting > 0 && data.size() < kReadPerPass) {
    std::string chunk(std::min<std::size_t>(waiting, kChunk), '\0');
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    bool ok = overlapped.hEvent != nullptr &&
              (ReadFile(handle_, chunk.data(), static_cast<DWORD>(chunk.size()),
                        nullptr, &overlapped) ||
               GetLastError() == ERROR_IO_PENDING);
    // The driver holds these bytes already: the wait ends at once.
    ok = ok && GetOverlappedResult(handle_, &overlapped, &got, TRUE);
    if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
    if (!ok || got == 0) break;
    data.append(chunk.data(), got);
    AddAll(codes, TakeErrors(&waiting));
  }
  if (Keep(data)) AddOnce(codes, kEventRxOver);
  if (!StartRead()) DeviceLost(codes);
  RaiseLater(std::move(codes));
}

void WinSerialPort::OnWritten() {
  if (!write_.pending) return;
  DWORD n = 0;
  const bool ok = GetOverlappedResult(handle_, &write_.overlapped, &n, FALSE);
  const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
  if (err == ERROR_IO_INCOMPLETE) return;
  write_.pending = false;
  // Aborted: the output was discarded, and the rest with it.
  if (!ok && err != ERROR_OPERATION_ABORTED) {
    writing_.clear();
    std::vector<int16_t> codes;
    DeviceLost(codes);
    RaiseLater(std::move(codes));
    return;
  }
  if (ok && n < writing_.size()) out_.insert(0, writing_, n);
  writing_.clear();
  if (!lost_ && !StartWrite()) {
    std::vector<int16_t> codes;
    DeviceLost(codes);
    RaiseLater(std::move(codes));
  }
}

void WinSerialPort::OnLineEvent() {
  if (!line_event_.pending) return;
  DWORD n = 0;
  const bool ok =
      GetOverlappedResult(handle_, &line_event_.overlapped, &n, FALSE);
  if (!ok && GetLastError() == ERROR_IO_INCOMPLETE) return;
  line_event_.pending = false;
  if (!ok) {
    // Ended by the driver, not by us: it cannot wait for line events here.
    if (!closing_) NoLineEvents();
    return;
  }
  // A break is in the driver's flags too (CE_BREAK), and is taken from
  // there only: the read that the break's byte completed may have taken it
  // already.
  DWORD waiting = 0;
  std::vector<int16_t> codes = TakeErrors(&waiting);
  StartLineEventWait();
  RaiseLater(std::move(codes));
}

void WinSerialPort::DeviceLost(std::vector<int16_t>& codes, DWORD err) {
  // The handle stays open, and PortOpen true, until the application closes
  // the port; it is no longer read.
  if (!lost_) lost_error_ = err;
  lost_ = true;
  out_.clear();
  reactor_.SetWatchEnabled(read_.watch, false);
  reactor_.SetWatchEnabled(write_.watch, false);
  reactor_.SetWatchEnabled(line_event_.watch, false);
  AddOnce(codes, kEventDcb);
}

}  // namespace kolvar
