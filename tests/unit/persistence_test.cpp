// Saving and loading the control's properties.
#include <gtest/gtest.h>

#include <limits>

#include "kolvar/automation.h"
#include "kolvar/property_file.h"
#include "support/rig.h"

namespace kolvar {
namespace {

using testing::FakeHost;

// The keys that loading reads, in the order it reads them: the classic
// ones, then those beyond them.
constexpr const char* kClassicKeys[] = {"CommPort",       "Settings",
                                        "ScaleCommEvent", "FormattedWt",
                                        "WtNotification", "StatusNotification",
                                        "OpMode",         "SyncRate",
                                        "WtUnits",        "Wt",
                                        "ConnectStatus",  "InMotion",
                                        "AtZero",         "RamError",
                                        "EepromError",    "UnderCapacity",
                                        "OverCapacity",   "RomError",
                                        "CalibError",     "WtRange",
                                        "WtMode",         "ZeroError",
                                        "StatusChars",    "WtString",
                                        "LocalPort",      "RemotePort",
                                        "RemoteHost",     "CommType"};
// Position matters as well as membership: LoadingStops takes the keys before a failing one as
// applied and the rest as untouched, so a new key belongs here at the place where loading reads
// it.
constexpr const char* kExtendedKeys[] = {
    "AutoReconnect",    "DevicePath",      "SettleCount",
    "SettleTime",       "SettleTolerance", "SettleInUnits",
    "SettleZeroReturn", "TraceFile",       "ConnectTimeout"};
// Joined once during static initialization, 28 classic keys and then 9 extended ones. LoadedState,
// the order test and LoadingStops share this list, so a key missing here goes uncompared in all
// three.
const std::vector<std::string> kLoadedKeys = [] {
  std::vector<std::string> keys(std::begin(kClassicKeys),
                                std::end(kClassicKeys));
  keys.insert(keys.end(), std::begin(kExtendedKeys), std::end(kExtendedKeys));
  return keys;
}();

// Every loaded property, read by name, as text.
std::map<std::string, std::string> LoadedState(Kolvar& k) {
  std::map<std::string, std::string> state;
  for (const std::string& name : kLoadedKeys) {
    // Turning each value into text lets two controls be compared as plain maps, and a mismatch
    // prints readably. Strings get quotes, so an empty one shows as ''. A float goes through
    // std::to_string with six decimals, 164.5f giving 164.500000, so smaller differences do not
    // show.
    state[name] = std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            return "'" + v + "'";
          } else if constexpr (std::is_arithmetic_v<T>) {
            return std::to_string(v);
          } else {
            // Any other alternative of the variant becomes the same mark, so two different values
            // of such a type would compare equal.
            return "?";
          }
        },
        GetProperty(k, name));
  }
  return state;
}

// Sets the 28 classic keys and the five that start with Settle. AutoReconnect, DevicePath,
// TraceFile and ConnectTimeout are left out, so loading this store gives those four their
// defaults.
PropertyFile StoreWithEveryKeySet() {
  PropertyFile bag;
  // LoadingStops can tell an applied key from an untouched one only where the value here differs
  // from a new instance's, as CommPort 4 does from 1 and "19200,N,8,2" from "9600,E,7,1".
  const std::vector<std::pair<std::string, PropertyValue>> values = {
      {"CommPort", int16_t{4}},
      {"Settings", std::string("19200,N,8,2")},
      {"ScaleCommEvent", int16_t{-25516}},
      {"FormattedWt", std::string("#0.00")},
      {"WtNotification", int32_t{2}},
      {"StatusNotification", int32_t{1}},
      {"OpMode", int32_t{3}},
      {"SyncRate", int32_t{7}},
      {"WtUnits", int32_t{6}},
      {"Wt", 164.5f},
      {"ConnectStatus", int16_t{1}},
      {"InMotion", int16_t{-1}},
      {"AtZero", int16_t{-1}},
      {"RamError", int16_t{-1}},
      {"EepromError", int16_t{-1}},
      {"UnderCapacity", int16_t{-1}},
      {"OverCapacity", int16_t{-1}},
      {"RomError", int16_t{-1}},
      {"CalibError", int16_t{-1}},
      {"WtRange", int32_t{1}},
      {"WtMode", int32_t{1}},
      {"ZeroError", int16_t{-1}},
      {"StatusChars", std::string("\x31\x40\x34")},
      {"WtString", std::string("  10 lb 4.5 oz")},
      {"LocalPort", int32_t{10001}},
      {"RemotePort", int32_t{4001}},
      {"RemoteHost", std::string("scale-3.plant.example")},
      {"CommType", int16_t{2}},
      {"SettleCount", int16_t{3}},
      {"SettleTime", int32_t{750}},
      {"SettleTolerance", 0.5f},
      {"SettleInUnits", int16_t{-1}},
      {"SettleZeroReturn", int16_t{-1}}};
  // The last argument is the default, and a PropertyFile leaves out a value equal to it. No value
  // above is a bool, so false equals none of them and all are stored.
  for (const auto& [key, value] : values) bag.WriteProperty(key, value, false);
  return bag;
}

// A store that records the keys asked for, in order, and stores nothing.
struct RecordingBag : PropertyBag {
  // Handing back the default makes a load from this bag behave like one from an empty store, so
  // ReadProperties runs through to its last key.
  PropertyValue ReadProperty(const std::string& key,
                             const PropertyValue& default_value) override {
    reads.push_back(key);
    return default_value;
  }
  // The control offers each property with its default even when the two are equal. Leaving
  // defaults out is the work of the PropertyFile, so this bag sees the complete list of keys.
  void WriteProperty(const std::string& key, const PropertyValue&,
                     const PropertyValue&) override {
    writes.push_back(key);
  }
  std::vector<std::string> reads, writes;
};

// Pins the order of the keys on both sides. Saved files and the rule that a failed load keeps the
// earlier keys both depend on it.
TEST(Persistence, KeysAreWrittenAndReadInStoreOrder) {
  FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  RecordingBag bag;
  k.WriteProperties(bag);
  k.ReadProperties(bag);
  const std::vector<std::string>& loaded = kLoadedKeys;
  EXPECT_EQ(bag.reads, loaded);
  std::vector<std::string> written = loaded;
  written.insert(written.begin(), "CommID");
  // The offset counts the CommID just inserted: CommID, CommPort, Settings, then PortOpen ahead of
  // ScaleCommEvent. These two keys are written but not read back, which is why they are missing
  // from the loaded list.
  written.insert(written.begin() + 3, "PortOpen");
  EXPECT_EQ(bag.writes, written);
}

// Only one control gets InitProperties; the other goes straight to ReadProperties. Equal states
// show that loading supplies the same defaults itself and needs no initialization first.
TEST(Persistence, AnEmptyStoreLoadsTheNewInstanceState) {
  FakeHost a, b;
  Kolvar fresh(a), loaded(b);
  fresh.InitProperties();
  PropertyFile empty;
  loaded.ReadProperties(empty);
  EXPECT_EQ(LoadedState(loaded), LoadedState(fresh));
  // Fixed values as well, because the comparison above would still hold if both ways shared one
  // wrong default.
  EXPECT_EQ(loaded.CommPort(), 1);
  EXPECT_EQ(loaded.Settings(), "9600,E,7,1");
  EXPECT_TRUE(b.property_changes.empty());
}

TEST(Persistence, ANewInstanceStoresNoDefaults) {
  FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  PropertyFile bag;
  k.WriteProperties(bag);
  for (const auto& [key, value] : bag.entries()) {
    // A closed port's identifier is written as -1, as in kOlderFile below, and that is not the
    // default given for the key. Any further key here means that InitProperties and
    // WriteProperties disagree about a default.
    EXPECT_EQ(key, "CommID") << "only the closed port's identifier differs";
  }
}

TEST(Persistence, SavedStateComesBackKeyForKeyAndOpensNothing) {
  FakeHost a, b;
  Kolvar source(a);
  PropertyFile stored = StoreWithEveryKeySet();
  // The store now looks as if it was saved with the port open. Loading reads neither key, so the
  // port, the socket and the timer must all stay idle.
  stored.WriteProperty("PortOpen", true, false);
  stored.WriteProperty("CommID", int32_t{77}, int32_t{0});
  source.ReadProperties(stored);
  EXPECT_TRUE(a.property_changes.empty());
  EXPECT_FALSE(a.serial->PortOpen());
  EXPECT_EQ(a.socket->State(), Socket::kClosed);
  EXPECT_FALSE(a.timer->Enabled());
  // ConnectStatus comes back as the stored number although no link is open. After a load it is
  // saved state and no sign of a live connection.
  EXPECT_EQ(source.ConnectStatus(), 1);
  EXPECT_EQ(source.OpMode(), kvSyncMetro);

  PropertyFile saved;
  source.WriteProperties(saved);
  Kolvar copy(b);
  copy.ReadProperties(saved);
  // Compares the two controls after a full round trip; the fixed values below also catch a key
  // lost in both.
  EXPECT_EQ(LoadedState(copy), LoadedState(source));
  EXPECT_EQ(copy.Settings(), "19200,N,8,2");
  EXPECT_EQ(copy.RemoteHost(), "scale-3.plant.example");
}

// Loading checks the width of a number, not whether it names a member of the enumeration. 70000
// fits the 32-bit WtUnits and loads, while 40000 for the 16-bit ConnectStatus is an overflow in
// LoadingStops.
TEST(Persistence, ValuesOutsideTheirEnumerationsLoadUnchanged) {
  FakeHost host;
  Kolvar k(host);
  PropertyFile bag;
  bag.WriteProperty("CommType", int16_t{9}, int16_t{0});
  bag.WriteProperty("OpMode", int32_t{-4}, int32_t{0});
  bag.WriteProperty("WtUnits", int32_t{70000}, int32_t{0});
  k.ReadProperties(bag);
  EXPECT_EQ(k.CommType(), 9);
  EXPECT_EQ(k.OpMode(), -4);
  EXPECT_EQ(k.WtUnits(), 70000);
}

struct FailCase {
  // Also becomes the name of the test instance, so it must be unique and made of letters and
  // digits.
  std::string name;
  std::string key;
  PropertyValue value;
  int32_t number;
};

// googletest finds this by its argument type and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class LoadingStops : public ::testing::TestWithParam<FailCase> {};

// The keys before the failing one stay applied; it and all after keep their
// earlier values.
TEST_P(LoadingStops, AtTheFailingKey) {
  const FailCase& c = GetParam();
  FakeHost host;
  Kolvar k(host);
  k.InitProperties();
  // Taken after InitProperties and before the load: the values that the failing key and its
  // successors must still have.
  const auto before = LoadedState(k);
  PropertyFile bag = StoreWithEveryKeySet();
  // Replaces the good value under the same key. The bool default again differs in type from the
  // value, so even CommPort 0 is stored and reaches the control.
  bag.WriteProperty(c.key, c.value, false);
  PropertyFile good = StoreWithEveryKeySet();
  FakeHost other;
  Kolvar all(other);
  all.ReadProperties(good);
  // A second control loads the unspoiled store and so supplies the expected value of each key
  // before the failing one.
  const auto after = LoadedState(all);

  // The serial component has to refuse the text, so the fake is told to. This comes after
  // InitProperties, which therefore ran without a refusal.
  if (c.key == "Settings") host.serial->refuse_settings = true;
  try {
    k.ReadProperties(bag);
    FAIL() << "loaded";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), c.number);
    // The message must name the key for type, range and settling failures. The refused Settings
    // and CommPort are checked by number only.
    if (c.number == error_number::kTypeMismatch ||
        c.number == error_number::kOverflow || c.key.starts_with("Settle")) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos)
          << e.what();
    }
  }
  const auto state = LoadedState(k);
  bool reached = false;
  // Walk the keys in load order.
  for (const std::string& name : kLoadedKeys) {
    // Set before the comparison, so the failing key itself counts as unchanged. With OpMode
    // failing, CommPort to StatusNotification must have the new values, and OpMode and all after
    // it the old ones.
    if (name == c.key) reached = true;
    EXPECT_EQ(state.at(name), reached ? before.at(name) : after.at(name))
        << name;
  }
}

// The cases fail at different depths. CommPort is the first key read, so its failure leaves
// everything as it was, while a refused SettleTolerance comes after the classic keys, SettleCount
// and SettleTime have been applied.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadingStops,
    ::testing::Values(
        FailCase{"TextForANumber", "OpMode", std::string("3"),
                 error_number::kTypeMismatch},
        FailCase{"OutsideSixteenBits", "ConnectStatus", int32_t{40000},
                 error_number::kOverflow},
        FailCase{"InfiniteWt", "Wt", -std::numeric_limits<float>::infinity(),
                 error_number::kOverflow},
        FailCase{"NotANumberWt", "Wt", std::numeric_limits<float>::quiet_NaN(),
                 error_number::kOverflow},
        FailCase{"SettingsRefused", "Settings", std::string("fast"),
                 error_number::kInvalidPropertyValue},
        FailCase{"PortRefused", "CommPort", int16_t{0},
                 error_number::kInvalidPortNumber},
        // Through the setters' own checks, as a set would be.
        FailCase{"SettleCountRefused", "SettleCount", int16_t{-7},
                 error_number::kInvalidPropertyValue},
        FailCase{"SettleTimeRefused", "SettleTime", int32_t{-5},
                 error_number::kInvalidPropertyValue},
        FailCase{"SettleToleranceRefused", "SettleTolerance", -3.0f,
                 error_number::kInvalidPropertyValue}),
    [](const auto& info) { return info.param.name; });

// A file that a control saved before AutoReconnect and DevicePath existed.
constexpr const char* kOlderFile =
    "# Kolvar control properties: key, type, value\n"
    "CommID Long -1\n"
    "CommPort Integer 3\n"
    "Settings String \"19200,N,8,1\"\n"
    "OpMode Long 1\n"
    "Wt Single 12.34\n"
    "StatusChars String \"B@@\"\n"
    "LocalPort Long 10001\n"
    "CommType Integer 2\n";

TEST(Persistence, AnOlderFileLoadsUnchangedAndSavesWithoutTheNewKeys) {
  FakeHost host;
  Kolvar k(host);
  PropertyFile older = PropertyFile::Parse(kOlderFile);
  k.ReadProperties(older);
  EXPECT_EQ(k.CommPort(), 3);
  EXPECT_EQ(k.Settings(), "19200,N,8,1");
  EXPECT_EQ(k.OpMode(), kvSyncStdReso);
  EXPECT_FLOAT_EQ(k.Wt(), 12.34f);
  EXPECT_EQ(k.LocalPort(), 10001);
  EXPECT_EQ(k.CommType(), kvTCPServer);
  EXPECT_FALSE(k.AutoReconnect());
  EXPECT_EQ(k.DevicePath(), "");
  EXPECT_TRUE(host.property_changes.empty());

  PropertyFile saved;
  k.WriteProperties(saved);
  // The expected side goes through Parse and ToText too, so the heading comment and the layout of
  // the old text play no part. CommID is not loaded; it matches because the closed port again
  // yields -1.
  EXPECT_EQ(saved.ToText(), PropertyFile::Parse(kOlderFile).ToText())
      << "the new settings at their defaults are not written";
}

// The settling switches were Integer -1/0 in files saved before they were
// Boolean; such a file loads the same and saves them as Boolean.
TEST(Persistence, TruthValuesSavedAsIntegersLoadAndSaveAsBoolean) {
  FakeHost host;
  Kolvar k(host);
  PropertyFile older = PropertyFile::Parse(
      "SettleCount Integer 3\n"
      "SettleInUnits Integer -1\n"
      "SettleZeroReturn Integer 0\n");
  k.ReadProperties(older);
  EXPECT_TRUE(k.SettleInUnits());
  EXPECT_FALSE(k.SettleZeroReturn());
  PropertyFile saved;
  k.WriteProperties(saved);
  // Looks for the whole line of key, type and value, since the type must have changed from Integer
  // to Boolean along with the value.
  EXPECT_NE(saved.ToText().find("SettleInUnits Boolean True\n"),
            std::string::npos)
      << saved.ToText();
  EXPECT_EQ(saved.ToText().find("SettleZeroReturn"), std::string::npos)
      << "False is the default";
}

TEST(Persistence, ADevicePathAndAutoReconnectRoundTripThroughAFile) {
  FakeHost a, b;
  Kolvar source(a);
  source.InitProperties();
  const std::string path = "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0";
  source.SetDevicePath(path);
  source.SetAutoReconnect(true);
  // Moves one classic key off its default so that it appears in the file; the order check further
  // down needs it there.
  source.SetSyncRate(kvSync5PerSec);
  // Setters tell the host of each change in the order of the calls, whereas loading below must
  // tell it nothing.
  EXPECT_EQ(
      a.property_changes,
      (std::vector<std::string>{"DevicePath", "AutoReconnect", "SyncRate"}));
  EXPECT_EQ(a.serial->DevicePath(), path) << "the component holds it";
  PropertyFile saved;
  source.WriteProperties(saved);
  const std::string text = saved.ToText();
  EXPECT_NE(text.find("AutoReconnect Boolean True\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("DevicePath String \"" + path + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_LT(text.find("SyncRate"), text.find("AutoReconnect"))
      << "new keys come after the older ones";

  Kolvar copy(b);
  // Parses the text instead of reusing the saved object, so quoting and type names are covered as
  // well.
  PropertyFile reread = PropertyFile::Parse(text);
  copy.ReadProperties(reread);
  EXPECT_TRUE(copy.AutoReconnect());
  EXPECT_EQ(copy.DevicePath(), path);
  EXPECT_TRUE(b.property_changes.empty());
  EXPECT_FALSE(b.serial->PortOpen()) << "loading opens nothing";

  // The path is the one the serial link opens, whatever CommPort says.
  copy.SetCommPort(7);
  // ScaleOpen takes its argument by reference and so needs a variable. No scripted scale is
  // attached to this host, so the test looks only at the path tried and not at the outcome.
  int16_t open = kTrue;
  copy.ScaleOpen(open);
  ASSERT_FALSE(b.serial->opened_paths.empty());
  EXPECT_EQ(b.serial->opened_paths.back(), path);
}

}  // namespace
}  // namespace kolvar
