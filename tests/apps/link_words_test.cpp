// A link failure in the user's words: the control's reasons (which name
// port numbers and properties, for the library's users) as the command
// says them, naming the path and the option the user gave.
#include "link_words.h"

#include <gtest/gtest.h>

#include "device_names.h"
#include "kolvar/error.h"

namespace kolvar::app {
namespace {

// Pairs a link target with a failure as the control words it, and compares the exact sentence
// LinkReasonWords makes of the two. Serial and Server fill in the target, the first table supplies
// the failure, the hint and the expected words, and the loop after it checks row by row. The
// second table tests SerialNameHint, whose result is the kind of text the first table passes in as
// a hint. In the first table the hint is a fixed string, so its rows do not depend on the devices
// of the machine.
LinkTarget Serial(const std::string& path, int comm_port = 0) {
  LinkTarget t;
  t.type = kvRS232;
  t.path = path;
  t.settings = "9600,E,7,1";
  t.comm_port = comm_port;
  t.origin = "--serial " + path;
  return t;
}

// The caller writes the origin, as a listening port can come from the command line or from a saved
// control: port 10012 appears below with both, and the expected words open with whichever was
// given.
LinkTarget Server(int port, const std::string& origin) {
  LinkTarget t;
  t.type = kvTCPServer;
  t.port = port;
  t.origin = origin;
  return t;
}

// Rows with one error number can need different words: kPortUnavailable covers both a refused
// permission, which keeps its advice, and a path that is no serial device, which has none. Give a
// new row the reason in full, since the rewriting is tested on the whole text.
TEST(LinkWords, InTheWordsTheUserGave) {
  namespace en = error_number;
  // The control's failure, as plain text: GCC 12's optimiser takes a table
  // of strings within strings for uninitialised.
  struct Given {
    int32_t number;
    const char* reason;
  };
  struct Case {
    const char* name;
    // A comm_port of 0 drops the control's own number from the words, so "serial port 1
    // (/dev/ttyS0)" shrinks to the path, while 2 keeps the reason unchanged.
    LinkTarget target;
    Given failure;
    // Empty means no hint. In the row that has one, the hint follows the system's message and the
    // pointer to kolvar ports moves into brackets behind it.
    const char* hint;
    const char* words;
  };
  const Case cases[] = {
      {"missing device",
       Serial("/dev/ttyUSB9"),
       {en::kInvalidPortNumber,
        "Cannot open serial port 1 (/dev/ttyUSB9): No such file or "
        "directory. Check that the device is connected and that the port "
        "number, or the path it is mapped to, is right."},
       "",
       "cannot open /dev/ttyUSB9: No such file or directory; kolvar ports "
       "lists the serial devices"},
      {"a name without /dev/",
       Serial("ttyUSB0"),
       {en::kInvalidPortNumber,
        "Cannot open serial port 1 (ttyUSB0): No such file or directory. "
        "Check that the device is connected."},
       "did you mean /dev/ttyUSB0?",
       "cannot open ttyUSB0: No such file or directory; did you mean "
       "/dev/ttyUSB0? (kolvar ports lists the serial devices)"},
      {"busy",
       Serial("/dev/ttyUSB0"),
       {en::kPortAlreadyOpen,
        "Cannot open serial port 1 (/dev/ttyUSB0): it is in use by another "
        "program. Close that program or choose another port."},
       "",
       "cannot open /dev/ttyUSB0: it is in use by another program; close "
       "that program or choose another port"},
      {"no access",
       Serial("/dev/ttyS0"),
       {en::kPortUnavailable,
        "Cannot open serial port 1 (/dev/ttyS0): Permission denied. Join the "
        "group 'dialout' that owns the device (sudo usermod -aG dialout "
        "$USER), then log in again."},
       "",
       "cannot open /dev/ttyS0: Permission denied; join the group 'dialout' "
       "that owns the device (sudo usermod -aG dialout $USER), then log in "
       "again"},
      {"no serial device",
       Serial("/dev/null"),
       {en::kPortUnavailable,
        "Cannot open serial port 1 (/dev/null): it is not a serial device"},
       "",
       "cannot open /dev/null: it is not a serial device"},
      {"lost",
       Serial("/tmp/scale"),
       {5,
        "The serial port 1 (/tmp/scale) was removed or hung up (the line "
        "hung up)"},
       "",
       "The serial port /tmp/scale was removed or hung up (the line hung "
       "up)"},
      // A saved port number is what the user gave: it stays.
      {"by port number",
       Serial("/dev/ttyS1", 2),
       {en::kInvalidPortNumber,
        "Cannot open serial port 2 (/dev/ttyS1): No such file or directory. "
        "Check that the device is connected."},
       "",
       "Cannot open serial port 2 (/dev/ttyS1): No such file or directory. "
       "Check that the device is connected."},
      {"port in use",
       Server(10012, "--tcp-server 10012"),
       {en::kAddressInUse,
        "Cannot listen on port 10012: bind: Address already in use; another "
        "program listens there, choose another LocalPort"},
       "",
       "--tcp-server 10012: port 10012 is in use by another program; choose "
       "another port"},
      {"saved port in use",
       Server(10012, "LocalPort 10012 in scale.kvp"),
       {en::kAddressInUse,
        "Cannot listen on port 10012: bind: Address already in use; another "
        "program listens there, choose another LocalPort"},
       "",
       "LocalPort 10012 in scale.kvp: port 10012 is in use by another "
       "program; choose another port"},
      {"privileged port",
       Server(80, "--tcp-server 80"),
       {en::kPermissionDenied,
        "Cannot listen on port 80: bind: Permission denied; ports below 1024 "
        "need privileges, choose a higher LocalPort"},
       "",
       "--tcp-server 80: ports below 1024 need privileges; choose a port "
       "from 1024 up"},
      {"other listen failure",
       Server(10012, "--tcp-server 10012"),
       {en::kTooManySockets,
        "Cannot listen on port 10012: cannot create a socket: Too many open "
        "files"},
       "",
       "--tcp-server 10012: cannot listen on port 10012: cannot create a "
       "socket: Too many open files"},
  };
  for (const Case& c : cases) {
    Failure failure;
    failure.number = c.failure.number;
    failure.reason = c.failure.reason;
    // Expect rather than assert lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(LinkReasonWords(c.target, failure, c.hint), c.words) << c.name;
  }
}

TEST(LinkWords, HintsForANameThisSystemDoesNotUse) {
  // The name null leads to a device once /dev/ is put before it and the made-up name does not, so
  // one gets a suggestion and the other an empty hint. A full path and an empty name get an empty
  // hint too.
  const std::pair<std::string, std::string> cases[] = {
      {"null", "did you mean /dev/null?"},
      {"COM3",
       "COM3 is a Windows name, and here a serial device is a path such as "
       "/dev/ttyS0 or /dev/ttyUSB0"},
      {"kolvar-no-such-device", ""},
      {"/dev/kolvar-no-such-device", ""},
      {"", ""},
  };
  for (const auto& [typed, hint] : cases) {
    EXPECT_EQ(SerialNameHint(typed), hint) << typed;
  }
}

}  // namespace
}  // namespace kolvar::app
