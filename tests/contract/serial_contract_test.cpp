// What the serial-port component checks on every platform before it asks
// the system for anything: its properties, and a closed port's refusals.
// Built into each platform's suite with that platform's
// platform_under_test.h.
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/serial_port.h"
#include "platform_under_test.h"

namespace kolvar::contract {
namespace {

// Checks the refusals and stored properties of a serial port that is never opened, so no device is
// needed. Each table row pairs a call with the error number and a part of the message it must
// throw; the loop makes the call on a new port and then confirms that the port still has its
// initial state. The second test shows that accepted values read back while the port stays closed.
struct Refusal {
  const char* what;
  std::function<void(SerialPort&)> call;
  int32_t number;
  const char* text;  // a part of the message
};

TEST(SerialContract, PropertiesAndAClosedPortRefuseWithTheClassicNumbers) {
  const Refusal cases[] = {
      {"bad parity", [](SerialPort& p) { p.SetSettings("9600,X,8,1"); },
       error_number::kInvalidPropertyValue, "9600,X,8,1"},
      {"port 0", [](SerialPort& p) { p.SetCommPort(0); },
       error_number::kInvalidPortNumber, "numbered from 1"},
      {"CommID", [](SerialPort& p) { p.SetCommID(5); },
       error_number::kPropertyReadOnly, "read-only"},
      {"negative InputLen", [](SerialPort& p) { p.SetInputLen(-1); },
       error_number::kInvalidPropertyValue, "negative"},
      {"NUL in a path",
       [](SerialPort& p) { p.SetDevicePath(std::string(1, '\0')); },
       error_number::kInvalidPropertyValue, "NUL"},
      {"Output", [](SerialPort& p) { p.SetOutput("S\r"); },
       error_number::kPortNotOpen, "not open"},
      {"Input", [](SerialPort& p) { p.Input(); }, error_number::kPortNotOpen,
       "not open"},
      {"InBufferCount", [](SerialPort& p) { p.InBufferCount(); },
       error_number::kPortNotOpen, "not open"},
      {"InBufferCount = 0", [](SerialPort& p) { p.SetInBufferCount(0); },
       error_number::kPortNotOpen, "not open"},
      {"OutBufferCount = 0", [](SerialPort& p) { p.SetOutBufferCount(0); },
       error_number::kPortNotOpen, "not open"},
  };
  Host host;
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // A port for each case, so that a value wrongly kept by one refusal cannot fail the cases
    // after it.
    auto port = host.CreateSerialPort();
    try {
      c.call(*port);
      // Records the failure without throwing, so the state checks below still run for this case.
      ADD_FAILURE() << "accepted";
    } catch (const ComponentError& e) {
      EXPECT_EQ(e.number(), c.number);
      // Looks for a fragment only, so the rest of the wording may change: "9600,X,8,1" has to
      // appear somewhere in the bad parity message.
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos)
          << e.what();
    }
    // A refusal changes nothing.
    EXPECT_EQ(port->Settings(), "9600,N,8,1");
    EXPECT_EQ(port->CommPort(), 1);
    // The NUL case passes a string of length 1, which would compare unequal to "" had it been
    // stored.
    EXPECT_EQ(port->DevicePath(), "");
    EXPECT_FALSE(port->PortOpen());
    EXPECT_EQ(port->CommID(), -1);
  }
}

TEST(SerialContract, AClosedPortTakesItsPropertiesForTheNextOpening) {
  Host host;
  auto port = host.CreateSerialPort();
  port->SetSettings("19200,E,7,1");
  port->SetCommPort(4);
  port->SetInputLen(4);
  port->SetDevicePath("scale-port");
  EXPECT_EQ(port->Settings(), "19200,E,7,1");
  EXPECT_EQ(port->CommPort(), 4);
  EXPECT_EQ(port->DevicePath(), "scale-port");
  EXPECT_EQ(port->LostReason(), "");
  EXPECT_FALSE(port->PortOpen());
  // Closing a port that is already closed is accepted, unlike Input or SetOutput, which throw
  // kPortNotOpen.
  EXPECT_NO_THROW(port->SetPortOpen(false));
}

}  // namespace
}  // namespace kolvar::contract
