/*
 * Checks what a control stores and what it tells its host, without any scale traffic. The tests
 * steer the host through user_mode and fail_user_mode, set values through the public setters or,
 * for private ones, through KolvarTestAccess, then read the value back along with the host's
 * property_changes log. Together they separate the internal setters, which drop a change they
 * can't make, from the public settings, which also work in design mode.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kolvar/automation.h"
#include "support/fake_host.h"
#include "support/kolvar_test_access.h"

namespace kolvar {
namespace {

using testing::FakeHost;

TEST(ControlState, NewInstanceValues) {
  FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  EXPECT_EQ(k.Wt(), 0.0f);
  EXPECT_EQ(k.WtUnits(), kvNotAvailable);
  EXPECT_EQ(k.WtString(), "");
  EXPECT_EQ(k.StatusChars(), "");
  EXPECT_EQ(k.FormattedWt(), "");
  EXPECT_EQ(k.ScaleCommEvent(), 0);
  EXPECT_EQ(k.ConnectStatus(), 0);
  for (const char* flag :
       {"InMotion", "AtZero", "RamError", "EepromError", "UnderCapacity",
        "OverCapacity", "RomError", "CalibError", "ZeroError"}) {
    // std::get throws if the value is not an int16_t, so this checks the type of each flag as well
    // as its zero.
    EXPECT_EQ(std::get<int16_t>(GetProperty(k, flag)), 0) << flag;
  }
  EXPECT_EQ(k.WtRange(), kvLowRange);
  EXPECT_EQ(k.WtMode(), kvNetMode);
  EXPECT_EQ(k.WtNotification(), kvNoWtNotification);
  EXPECT_EQ(k.StatusNotification(), kvNoStatusNotification);
  EXPECT_EQ(k.OpMode(), kvAsync);
  EXPECT_EQ(k.SyncRate(), kvSyncFastest);
  EXPECT_EQ(k.CommType(), kvRS232);
  EXPECT_EQ(k.CommPort(), 1);
  // Differs from the fake port's own "9600,N,8,1", so this value has to come from the control.
  EXPECT_EQ(k.Settings(), "9600,E,7,1");
  EXPECT_EQ(k.State(), 0);
  EXPECT_EQ(k.LocalPort(), 0);
  EXPECT_EQ(k.RemotePort(), 0);
  EXPECT_EQ(k.RemoteHost(), "");
  EXPECT_FALSE(host.timer->Enabled());
  EXPECT_EQ(host.timer->Interval(), 1000);
  // Neither construction nor InitProperties may report a change.
  EXPECT_TRUE(host.property_changes.empty());
}

TEST(ControlState, RunModeSettersStoreAndNotifyAlsoForEqualValues) {
  FakeHost host;
  Kolvar k(host);
  KolvarTestAccess::SetScaleCommEvent(k, 4);
  KolvarTestAccess::SetScaleCommEvent(k, 4);
  EXPECT_EQ(k.ScaleCommEvent(), kEventReplyTimeout);
  // One entry per call, although the second call changes nothing.
  EXPECT_EQ(host.property_changes,
            (std::vector<std::string>{"ScaleCommEvent", "ScaleCommEvent"}));
}

TEST(ControlState, DesignModeSettersChangeNothing) {
  FakeHost host;
  Kolvar k(host);
  host.user_mode = false;
  KolvarTestAccess::SetScaleCommEvent(k, 4);
  KolvarTestAccess::ReadingOf(k).SetWt(2.5);
  EXPECT_EQ(k.ScaleCommEvent(), 0);
  EXPECT_EQ(k.Wt(), 0.0f);
  EXPECT_TRUE(host.property_changes.empty());
}

TEST(ControlState, AnErrorInASetterDropsTheChange) {
  FakeHost host;
  Kolvar k(host);
  // The failure comes from the host while the setter runs; it must not reach the caller.
  host.fail_user_mode = true;
  KolvarTestAccess::SetScaleCommEvent(k, 4);
  EXPECT_EQ(k.ScaleCommEvent(), 0);

  host.fail_user_mode = false;
  // The largest float is about 3.4e38, so 1e39 can't be stored.
  KolvarTestAccess::ReadingOf(k).SetWt(1e39);  // beyond single range
  EXPECT_EQ(k.Wt(), 0.0f);
  EXPECT_TRUE(host.property_changes.empty());
}

TEST(ControlState, ANonFiniteWtIsDropped) {
  FakeHost host;
  Kolvar k(host);
  // A nonzero start tells a dropped value from one reset to zero.
  KolvarTestAccess::ReadingOf(k).SetWt(2.5);
  host.property_changes.clear();
  for (const double value : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    KolvarTestAccess::ReadingOf(k).SetWt(value);
    EXPECT_EQ(k.Wt(), 2.5f) << value;
  }
  EXPECT_TRUE(host.property_changes.empty());
}

TEST(ControlState, WtHoldsSinglePrecision) {
  FakeHost host;
  Kolvar k(host);
  KolvarTestAccess::ReadingOf(k).SetWt(12.34);
  // The f suffix matters: as a float, 12.34 is about 12.34000015, which does not equal the double
  // 12.34.
  EXPECT_EQ(k.Wt(), 12.34f);
  EXPECT_EQ(std::get<float>(GetProperty(k, "Wt")), 12.34f);
}

TEST(ControlState, NotificationSettingsTakeAnyValueInBothModes) {
  FakeHost host;
  Kolvar k(host);
  // Design mode, where SetScaleCommEvent and SetWt would be ignored; these settings are stored and
  // reported all the same.
  host.user_mode = false;
  k.SetWtNotification(3);
  k.SetStatusNotification(-1);
  k.SetSyncRate(11);
  EXPECT_EQ(k.WtNotification(), 3);
  EXPECT_EQ(k.StatusNotification(), -1);
  EXPECT_EQ(k.SyncRate(), 11);
  EXPECT_EQ(host.property_changes,
            (std::vector<std::string>{"WtNotification", "StatusNotification",
                                      "SyncRate"}));
}

TEST(ControlState, CommTypeIsSixteenBitsWithoutRangeCheck) {
  FakeHost host;
  Kolvar k(host);
  k.SetCommType(7);
  EXPECT_EQ(k.CommType(), 7);
  k.SetCommType(-32768);
  EXPECT_EQ(k.CommType(), -32768);
  // One above the 16-bit maximum of 32767. Here the error does reach the caller, before anything
  // is stored or reported, so three calls leave two log entries.
  EXPECT_THROW(k.SetCommType(32768), Error);
  EXPECT_EQ(k.CommType(), -32768);
  EXPECT_EQ(host.property_changes,
            (std::vector<std::string>{"CommType", "CommType"}));
}

TEST(ControlState, AboutBoxShowsTheVersionInParentheses) {
  // Records the text instead of showing a window.
  struct WindowedHost : FakeHost {
    void ShowAboutBox(const std::string& version_text) override {
      shown.push_back(version_text);
    }
    std::vector<std::string> shown;
  } host;
  Kolvar k(host);
  k.AboutBox();
  EXPECT_EQ(host.shown, std::vector<std::string>{"(1.0.0)"});
}

}  // namespace
}  // namespace kolvar
