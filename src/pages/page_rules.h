// What the four property pages show, how their controls enable each other
// and what they write, in what order, without a widget: the Qt pages and
// the Windows property pages both run on these, and differ only in their
// widgets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kolvar/automation.h"
#include "kolvar/error.h"

namespace kolvar {
class Kolvar;
}

namespace kolvar::pages {

// A page's classic name and its caption in the sheet, in the order a sheet
// offers them.
struct PageName {
  const char* name;
  const char* caption;
};
inline constexpr PageName kCommPortPage{"CommPort", "Commmunications"};
inline constexpr PageName kWtNotifyPage{"WtNotify", "Wt Notify"};
inline constexpr PageName kStatNotifyPage{"StatNotify", "Status Notify"};
inline constexpr PageName kUpdatesPage{"Updates", "Updates"};

// CommPort.
inline constexpr std::array<const char*, 3> kCommTypeItems = {
    "RS-232 TQS", "Ethernet TCP/TQS (Client)", "Ethernet TCP/TQS (Server)"};
inline constexpr char kCommTypeFrame[] = "Interface Type";
inline constexpr char kCommPortFrame[] = "COM Settings";
inline constexpr char kTcpClientFrame[] = "TCP (Client) Settings";
inline constexpr char kTcpServerFrame[] = "TCP (Server) Settings";
inline constexpr char kPortLabel[] = "Port";
inline constexpr char kSettingsLabel[] = "Settings";
inline constexpr char kRemoteHostLabel[] = "Remote Host";
inline constexpr char kRemotePortLabel[] = "Remote Port";
inline constexpr char kLocalPortLabel[] = "Local Port";
inline constexpr char kRemoteHostTip[] = "Host IP 'address' or DNS 'name'";
inline constexpr char kDefaultSettings[] = "9600,E,7,1";
inline constexpr char kDefaultTcpPort[] = "10001";
// The most characters of a TCP port box.
inline constexpr int kPortLength = 5;

// The settings frame that the chosen link type shows; the others hide.
enum class SettingsFrame { kNone, kCommPort, kTcpClient, kTcpServer };
SettingsFrame FrameFor(int32_t comm_type);

// The page's fields as typed, in the order they are written.
struct CommPortFields {
  int32_t comm_type = -1;
  std::string comm_port;
  std::string settings;
  std::string remote_host;
  std::string remote_port;
  std::string local_port;
};
enum CommPortField : int {
  kCommTypeField,
  kCommPortField,
  kSettingsField,
  kRemoteHostField,
  kRemotePortField,
  kLocalPortField,
};

// WtNotify and StatNotify.
struct NotifyText {
  PageName page;
  const char* property;
  const char* array;
  const char* frame;
  std::array<const char*, 3> options;
};
inline constexpr NotifyText kWtNotify{
    kWtNotifyPage,
    "WtNotification",
    "optWtNotify",
    "Notify the application of a 'weight' event:",
    {"Never.", "Every time a weight is received from the scale.",
     "Only when the weight value changes."}};
inline constexpr NotifyText kStatNotify{
    kStatNotifyPage,
    "StatusNotification",
    "optStatNotify",
    "Notify the application of a 'status' event:",
    {"Never.", "Every time a status is received from the scale.",
     "Only when the status value changes."}};
// The button a stored value checks; -1, none, for a value without one.
int NotifyButton(int32_t value);
// The value the buttons stand for: 0 if button 0 is checked, else 1 if
// button 1 is, else 2 (also when none is).
int32_t NotifyValue(const std::array<bool, 3>& checked);

// Updates.
inline constexpr std::array<const char*, 4> kOpModeItems = {
    "Async", "Sync (Std-Reso)", "Sync (High-Reso)", "Sync (Metro)"};
inline constexpr std::array<const char*, 11> kSyncRateItems = {
    "Fastest",    "1 per sec.", "2 per sec.", "3 per sec.",
    "4 per sec.", "5 per sec.", "6 per sec.", "7 per sec.",
    "8 per sec.", "9 per sec.", "10 per sec."};
inline constexpr char kOpModeFrame[] = "Op Mode:";
inline constexpr char kAsyncLabel[] = "Async: updated by method call";
inline constexpr char kSyncLabel[] = "Sync: updated automatically";
inline constexpr char kSyncRateFrame[] = "Sync Rate:";
// The rate list is enabled unless the mode chosen is Async.
bool SyncRateEnabled(int op_mode_index);
enum UpdatesField : int { kOpModeField, kSyncRateField };

// A list whose item position is a property value. A value without an item
// selects none, the list naming the value instead, and is written back as
// it was until the user chooses an item.
class ListChoice {
 public:
  explicit ListChoice(int count) : count_(count) {}
  // The item to select for value: -1 for none.
  int Show(int32_t value);
  // What the list stands for with item index selected (-1: none).
  int32_t Value(int index) const { return index >= 0 ? index : unlisted_; }
  // The text shown in place of an item for an unlisted value ("" when the
  // value has its item).
  std::string Placeholder() const;

 private:
  int count_;
  bool unlisted_shown_ = false;
  int32_t unlisted_ = -1;
};

// An error that ended an apply, at the field it ended at (the page's own
// field number: CommPortField, UpdatesField, 0 for a notify page).
class FieldError : public Error {
 public:
  FieldError(const Error& cause, int field)
      : Error(cause.number(), cause.what()), field_(field) {}
  int field() const { return field_; }

 private:
  int field_;
};

// A property of a control by name, as a whole number (the enumerations and
// ports) or as a text; throws Error 13 for another type.
int32_t ReadNumber(Kolvar& control, const char* name);
std::string ReadText(Kolvar& control, const char* name);

// What the pages load from the first selected control.
CommPortFields LoadCommPort(Kolvar& control);
// Each writes every control, in the order given, through the control's
// public setters; every field is written, edited or not. The first field
// that fails to convert or to be set ends it with a FieldError, leaving the
// fields and controls after it unwritten.
void ApplyCommPort(const std::vector<Kolvar*>& controls,
                   const CommPortFields& fields);
void ApplyNotify(const std::vector<Kolvar*>& controls, const char* property,
                 int32_t value);
// OpMode first, then SyncRate.
void ApplyUpdates(const std::vector<Kolvar*>& controls, int32_t op_mode,
                  int32_t sync_rate);

}  // namespace kolvar::pages
