// The listing behind `kolvar ports` and kolvar-setup's device list, on a
// machine laid out under a folder.
#include "serial_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_tree.h"

namespace kolvar::app {
namespace {

using Listed = std::vector<std::pair<std::string, std::string>>;

// The target is left out of the pairs, so the tests check it separately.
Listed Pairs(const std::vector<SerialDevice>& devices) {
  Listed pairs;
  for (const SerialDevice& d : devices) pairs.emplace_back(d.path, d.note);
  return pairs;
}

TEST(SerialDevices, RealPortsInNaturalOrderAndStableNamesByName) {
  const testing::DeviceTree tree;
  tree.AddOnBoard("ttyS10", "");
  tree.AddOnBoard("ttyS2", "4");
  tree.AddOnBoard("ttyS0", "4");
  tree.AddOnBoard("ttyS1", "0");  // no UART behind it
  tree.AddNode("ttyS3");          // nothing in /sys
  tree.AddNode("ttySX");
  tree.AddNode("tty5");
  tree.AddUsb("ttyUSB0", "ftdi_sio");
  tree.AddUsb("ttyACM0", "cdc_acm");
  tree.AddStableName("usb-Scale_B-if00", "ttyACM0");
  tree.AddStableName("usb-FTDI_A-if00-port0", "ttyUSB0");
  tree.AddStableName("usb-Gone-if00", "ttyUSB7");

  // Of the nodes above, ttyS1, ttyS3, ttySX and tty5 must not appear. Numbers order by value, so
  // ttyS2 comes before ttyS10, which plain text order would turn round. The empty second argument
  // makes ttyS10 only "possible", while "4" makes a port certain.
  const SerialDevices found = ListSerialDevices(tree.root());
  EXPECT_EQ(Pairs(found.devices),
            (Listed{{"/dev/ttyACM0", "USB modem-class serial device (cdc_acm)"},
                    {"/dev/ttyS0", "on-board serial port"},
                    {"/dev/ttyS2", "on-board serial port"},
                    {"/dev/ttyS10", "possible on-board serial port"},
                    {"/dev/ttyUSB0", "USB serial adapter (ftdi_sio)"}}));
  EXPECT_EQ(
      Pairs(found.stable),
      (Listed{{"/dev/serial/by-id/usb-FTDI_A-if00-port0", "-> /dev/ttyUSB0"},
              {"/dev/serial/by-id/usb-Gone-if00", "points nowhere now"},
              {"/dev/serial/by-id/usb-Scale_B-if00", "-> /dev/ttyACM0"}}))
      << "the machine's paths, without the folder they were laid out in";
  // A target is filled in only for a stable name whose device exists; it is empty for the dangling
  // name and for a plain device.
  EXPECT_EQ(found.stable[0].target, "/dev/ttyUSB0");
  EXPECT_EQ(found.stable[1].target, "");
  EXPECT_EQ(found.devices[0].target, "");
}

TEST(SerialDevices, WithoutSysfsEveryTtySIsOnlyPossible) {
  const testing::DeviceTree tree;
  tree.AddNode("ttyS1");
  tree.AddNode("ttyS0");
  // In the first test a bare ttyS3 was dropped, because other ports did have /sys entries. Here no
  // port has one, so bare nodes are listed, but only as possible.
  EXPECT_EQ(Pairs(ListSerialDevices(tree.root()).devices),
            (Listed{{"/dev/ttyS0", "possible: this system does not tell"},
                    {"/dev/ttyS1", "possible: this system does not tell"}}));
}

TEST(SerialDevices, AMachineWithoutAnyListsNothing) {
  const testing::DeviceTree tree;
  const SerialDevices found = ListSerialDevices(tree.root());
  EXPECT_TRUE(found.devices.empty());
  EXPECT_TRUE(found.stable.empty());
  // A root that does not exist gives an empty list too, without an exception.
  EXPECT_TRUE(ListSerialDevices(tree.root() / "absent").devices.empty());
}

}  // namespace
}  // namespace kolvar::app
