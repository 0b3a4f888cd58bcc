// Kolvar: a scale-communications control for weighing scales that speak the
// TQS command/reply protocol over RS-232 or TCP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kolvar/constants.h"
#include "kolvar/error.h"
#include "kolvar/export.h"
#include "kolvar/host.h"
#include "kolvar/property_bag.h"

namespace kolvar {

struct ReplyCollection;

class KOLVAR_API Kolvar {
 public:
  // Creates the control and its three children on the host. The host then
  // calls InitProperties or ReadProperties once before any other use.
  explicit Kolvar(Host& host);
  ~Kolvar();
  Kolvar(const Kolvar&) = delete;
  Kolvar& operator=(const Kolvar&) = delete;

  // The automation interface _Kolvar, in slot order.
  void AboutBox();
  int16_t ScaleOpen(int16_t& connectassert);
  KV_COMMTYPE_ENUM CommType() const;
  void SetCommType(int32_t value);
  int32_t State() const;
  std::string LocalHostName() const;
  std::string LocalIP() const;
  std::string RemoteHostIP() const;
  int32_t LocalPort() const;
  void SetLocalPort(int32_t value);
  int32_t RemotePort() const;
  void SetRemotePort(int32_t value);
  std::string RemoteHost() const;
  void SetRemoteHost(const std::string& value);
  void AbortListen();
  int32_t CommID() const;
  void SetCommID(int32_t value);
  int16_t CommPort() const;
  void SetCommPort(int16_t value);
  std::string Settings() const;
  void SetSettings(const std::string& value);
  KV_OPMODE_ENUM OpMode() const;
  void SetOpMode(int32_t value);
  KV_SYNCRATE_ENUM SyncRate() const;
  void SetSyncRate(int32_t value);
  KV_NOTIFY_ENUM WtNotification() const;
  void SetWtNotification(int32_t value);
  KV_STATUSNOTIFY_ENUM StatusNotification() const;
  void SetStatusNotification(int32_t value);
  KV_UOM_ENUM WtUnits() const;
  int16_t ScaleCommEvent() const;
  std::string FormattedWt() const;
  float Wt() const;
  int16_t ConnectStatus() const;
  int16_t InMotion() const;
  int16_t AtZero() const;
  int16_t RamError() const;
  int16_t EepromError() const;
  int16_t UnderCapacity() const;
  int16_t OverCapacity() const;
  int16_t RomError() const;
  int16_t CalibError() const;
  KV_RANGE_ENUM WtRange() const;
  KV_MODE_ENUM WtMode() const;
  int16_t ZeroError() const;
  std::string StatusChars() const;
  std::string WtString() const;
  bool ZeroScale();
  bool ChangeUnits();
  bool TareScale();
  bool GetStatus(std::string& pUserStatStr);
  bool GetStdWt(float& pUserStdWt);
  bool GetHiResWt(float& pUserHiResWt);
  bool GetMetroWt(float& pUserMetroWt);

  // Lifecycle handlers, called by the host.
  void InitProperties();
  void ReadProperties(PropertyBag& bag);
  void WriteProperties(PropertyBag& bag) const;

  Host& host() const { return host_; }

 private:
  friend struct KolvarTestAccess;

  // Waits and the command exchange.
  void WaitSeconds(float seconds);
  bool SendCommand(const std::string& command);
  std::string GetReply();
  void PollCollection(ReplyCollection& collection);
  void JudgeCollection(ReplyCollection& collection);
  void FinishCollectionsBeneath();

  // Handlers of the children's events.
  void OnComm();
  void OnConnectionRequest(int32_t request_id);
  void OnSocketError(int16_t number);
  void OnTimer();

  void ProcessReply(const std::string& reply, int32_t kind);
  void RaiseScaleCommEvent(int16_t code);

  bool CloseSerialPort();
  bool OpenSerialPort();
  bool CloseClientSocket();
  bool CloseServerSocket();
  bool ConnectClient();
  bool ListenForScale();
  bool CloseLink();
  bool OpenLink();
  bool CloseLinkOfType(int16_t type);

  // Private setters of the read-only properties.
  template <typename T>
  void SetReadOnly(T& field, T value, const char* name);
  void SetWtUnits(int32_t value);
  void SetScaleCommEvent(int16_t value);
  void SetWt(double value);
  void SetConnectStatus(int16_t value);
  void SetInMotion(int16_t value);
  void SetAtZero(int16_t value);
  void SetRamError(int16_t value);
  void SetEepromError(int16_t value);
  void SetUnderCapacity(int16_t value);
  void SetOverCapacity(int16_t value);
  void SetRomError(int16_t value);
  void SetCalibError(int16_t value);
  void SetWtRange(int32_t value);
  void SetWtMode(int32_t value);
  void SetZeroError(int16_t value);
  void SetStatusChars(const std::string& value);
  void SetWtString(const std::string& value);

  void DecodeStatus(const std::string& reply);
  void DecodeWeight(const std::string& reply);

  // One request of a public scale command; the by-reference argument is the
  // caller's business.
  bool RunCommand(char letter, int32_t reply_kind);
  void SyncStdWt();
  void SyncHiResWt();
  void SyncMetroWt();
  void SyncRequest(char letter);
  // Steps shared by public and update requests: send, collect, process.
  bool Exchange(char letter, int32_t reply_kind);

  void NotifyChanged(const char* name);

  Host& host_;
  std::unique_ptr<SerialPort> MSComm1;
  std::unique_ptr<Socket> Winsock1;
  std::unique_ptr<UpdateTimer> timWtLoop;

  // Instance state. Flags are 16-bit truth values.
  int16_t request_in_progress_ = kFalse;
  int16_t command_guard_ = kFalse;
  int16_t abort_listen_ = kFalse;
  int16_t failed_replies_ = 0;
  std::string LastStatusChars;
  std::string LastWtString;
  // The collection that is gathering a reply now; at most one at a time.
  ReplyCollection* collection_ = nullptr;

  int16_t connect_status_ = 0;
  float wt_ = 0;
  int32_t wt_units_ = kvNotAvailable;
  int32_t wt_notification_ = kvNoWtNotification;
  int32_t status_notification_ = kvNoStatusNotification;
  int32_t op_mode_ = kvAsync;
  int32_t sync_rate_ = kvSyncFastest;
  int16_t scale_comm_event_ = 0;
  std::string formatted_wt_;
  int16_t in_motion_ = 0;
  int16_t at_zero_ = 0;
  int16_t ram_error_ = 0;
  int16_t eeprom_error_ = 0;
  int16_t under_capacity_ = 0;
  int16_t over_capacity_ = 0;
  int16_t rom_error_ = 0;
  int16_t calib_error_ = 0;
  int32_t wt_range_ = kvLowRange;
  int32_t wt_mode_ = kvNetMode;
  int16_t zero_error_ = 0;
  std::string status_chars_;
  std::string wt_string_;
  int16_t comm_type_ = kvRS232;
};

// Version of the control: major, minor, revision.
struct Version {
  int major;
  int minor;
  int revision;
};
KOLVAR_API Version ControlVersion();

}  // namespace kolvar
