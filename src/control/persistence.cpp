// The control's settings and last decoded state in the host's property
// store: 30 keys, written in this order and read in the same order.

#include "control/kolvar_impl.h"
#include "control/property_conversion.h"

namespace kolvar {

namespace {
const std::string kDefaultSettings = "9600,E,7,1";
}  // namespace

void Kolvar::Impl::InitProperties() {
  scale_comm_event_ = 0;
  formatted_wt_.clear();
  wt_notification_ = kvNoWtNotification;
  status_notification_ = kvNoStatusNotification;
  op_mode_ = kvAsync;
  sync_rate_ = kvSyncFastest;
  wt_units_ = kvNotAvailable;
  wt_ = 0;
  connect_status_ = 0;
  in_motion_ = at_zero_ = ram_error_ = eeprom_error_ = 0;
  under_capacity_ = over_capacity_ = rom_error_ = calib_error_ = 0;
  wt_range_ = kvLowRange;
  wt_mode_ = kvNetMode;
  zero_error_ = 0;
  status_chars_.clear();
  wt_string_.clear();
  comm_type_ = kvRS232;
}

// Fields are loaded in place, links straight into their components: no
// PropertyChanged, no link-state check, and no link opened.
void Kolvar::Impl::ReadProperties(PropertyBag& bag) {
  auto read = [&bag](const char* key, PropertyValue default_value) {
    return std::make_pair(bag.ReadProperty(key, default_value),
                          std::string(key));
  };
  auto int16 = [&](const char* key, int16_t& field) {
    auto [value, name] = read(key, int16_t{0});
    field = ToInt16(value, name);
  };
  auto int32 = [&](const char* key, int32_t& field) {
    auto [value, name] = read(key, int32_t{0});
    field = ToInt32(value, name);
  };
  auto text = [&](const char* key, std::string& field) {
    auto [value, name] = read(key, std::string());
    field = ToText(value, name);
  };

  {
    auto [value, name] = read("CommPort", int16_t{1});
    MSComm1->SetCommPort(ToInt16(value, name));
  }
  {
    auto [value, name] = read("Settings", kDefaultSettings);
    MSComm1->SetSettings(ToText(value, name));
  }
  int16("ScaleCommEvent", scale_comm_event_);
  text("FormattedWt", formatted_wt_);
  int32("WtNotification", wt_notification_);
  int32("StatusNotification", status_notification_);
  int32("OpMode", op_mode_);
  int32("SyncRate", sync_rate_);
  int32("WtUnits", wt_units_);
  {
    auto [value, name] = read("Wt", 0.0f);
    wt_ = ToSingle(value, name);
  }
  int16("ConnectStatus", connect_status_);
  int16("InMotion", in_motion_);
  int16("AtZero", at_zero_);
  int16("RamError", ram_error_);
  int16("EepromError", eeprom_error_);
  int16("UnderCapacity", under_capacity_);
  int16("OverCapacity", over_capacity_);
  int16("RomError", rom_error_);
  int16("CalibError", calib_error_);
  int32("WtRange", wt_range_);
  int32("WtMode", wt_mode_);
  int16("ZeroError", zero_error_);
  text("StatusChars", status_chars_);
  text("WtString", wt_string_);
  {
    auto [value, name] = read("LocalPort", int32_t{0});
    Winsock1->SetLocalPort(ToInt32(value, name));
  }
  {
    auto [value, name] = read("RemotePort", int32_t{0});
    Winsock1->SetRemotePort(ToInt32(value, name));
  }
  {
    auto [value, name] = read("RemoteHost", std::string());
    Winsock1->SetRemoteHost(ToText(value, name));
  }
  int16("CommType", comm_type_);
}

void Kolvar::Impl::WriteProperties(PropertyBag& bag) const {
  auto write = [&bag](const char* key, PropertyValue value,
                      PropertyValue default_value) {
    bag.WriteProperty(key, value, default_value);
  };
  const int16_t zero16 = 0;
  const int32_t zero32 = 0;
  write("CommID", MSComm1->CommID(), zero32);
  write("CommPort", MSComm1->CommPort(), int16_t{1});
  write("Settings", MSComm1->Settings(), kDefaultSettings);
  write("PortOpen", MSComm1->PortOpen(), false);
  write("ScaleCommEvent", scale_comm_event_, zero16);
  write("FormattedWt", formatted_wt_, std::string());
  write("WtNotification", wt_notification_, zero32);
  write("StatusNotification", status_notification_, zero32);
  write("OpMode", op_mode_, zero32);
  write("SyncRate", sync_rate_, zero32);
  write("WtUnits", wt_units_, zero32);
  write("Wt", wt_, 0.0f);
  write("ConnectStatus", connect_status_, zero16);
  write("InMotion", in_motion_, zero16);
  write("AtZero", at_zero_, zero16);
  write("RamError", ram_error_, zero16);
  write("EepromError", eeprom_error_, zero16);
  write("UnderCapacity", under_capacity_, zero16);
  write("OverCapacity", over_capacity_, zero16);
  write("RomError", rom_error_, zero16);
  write("CalibError", calib_error_, zero16);
  write("WtRange", wt_range_, zero32);
  write("WtMode", wt_mode_, zero32);
  write("ZeroError", zero_error_, zero16);
  write("StatusChars", status_chars_, std::string());
  write("WtString", wt_string_, std::string());
  write("LocalPort", Winsock1->LocalPort(), zero32);
  write("RemotePort", Winsock1->RemotePort(), zero32);
  write("RemoteHost", Winsock1->RemoteHost(), std::string());
  write("CommType", comm_type_, zero16);
}

}  // namespace kolvar
