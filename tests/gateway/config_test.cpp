/*
 * Checks how the gateway's TOML configuration turns into broker and scale settings, and what is
 * said when it is refused. ParseGatewayConfig takes the text and a file name, which the error
 * messages quote. LoadGatewayConfig starts from a path instead and also judges the file's size
 * and, where it holds a password, its permissions. Refusals arrive as ConfigError. A table pins
 * their wording, mostly with file, line and scale, because that message is what a user has to find
 * the mistake with.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "gateway/gateway_config.h"
#include "support/comma_locale.h"
#include "test_broker.h"

namespace kolvar::gateway {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The four scales cover the four kinds of link. Three of them set optional keys of their own,
// while bridge gives just its link, host and port and so shows the defaults.
TEST(GatewayConfig, ReadsTheBrokerAndEveryKindOfScale) {
  const GatewayConfig c = ParseGatewayConfig(
      "[broker]\n"
      "host = \"broker.example\"\n"
      "port = 8883\n"
      "client_id = \"site-7\"\n"
      "username = \"gw\"\n"
      "password = \"pw\"\n"
      "topic_prefix = \"site/7/scales\"\n"
      "keepalive = 10\n"
      "reading_qos = 1\n"
      "\n"
      "[scale.lane-1]\n"
      "link = \"serial\"\n"
      "device = \"/dev/ttyUSB0\"\n"
      "settings = \"19200,N,8,1\"\n"
      "mode = \"high\"\n"
      "rate = \"fastest\"\n"
      "notify = \"every\"\n"
      "reconnect = false\n"
      "\n"
      "[scale.bridge]\n"
      "link = \"tcp-client\"\n"
      "host = \"192.0.2.7\"\n"
      "port = 10001\n"
      "\n"
      "[scale.packing_2]\n"
      "link = \"tcp-server\"\n"
      "port = 10002\n"
      "rate = 4\n"
      "\n"
      "[scale.demo]\n"
      "link = \"simulated\"\n"
      "load = 2.5\n",
      "site.toml");
  EXPECT_EQ(c.broker.host, "broker.example");
  EXPECT_EQ(c.broker.port, 8883);
  EXPECT_EQ(c.broker.client_id, "site-7");
  EXPECT_EQ(c.broker.username, "gw");
  EXPECT_EQ(c.broker.password, "pw");
  EXPECT_EQ(c.broker.topic_prefix, "site/7/scales");
  EXPECT_EQ(c.broker.keepalive_seconds, 10);
  EXPECT_EQ(c.broker.reading_qos, 1);
  // Port 8883 is the usual one for MQTT over TLS, but the number alone does not turn TLS on.
  EXPECT_FALSE(c.broker.UsesTls());
  // Checked with ASSERT because the lines below index up to c.scales[3].
  ASSERT_EQ(c.scales.size(), 4u);
  // In the order of their names.
  const ScaleConfig& bridge = c.scales[0];
  // The file lists lane-1, bridge, packing_2, demo; sorted by name they are bridge, demo, lane-1,
  // packing_2. Code that needs a given scale can't rely on its place in the file.
  EXPECT_EQ(bridge.name, "bridge");
  // The line of the [scale.bridge] heading, counted from 1 with blank lines included: nine lines
  // of broker, a blank, eight lines of lane-1 and a blank come before it.
  EXPECT_EQ(bridge.line, 20);
  EXPECT_EQ(bridge.settings.link, LinkKind::kTcpClient);
  EXPECT_EQ(bridge.settings.host, "192.0.2.7");
  EXPECT_EQ(bridge.settings.port, 10001);
  // From here to reconnect these are defaults: standard resolution, ten readings a second, not
  // every reading notified, and reconnecting switched on.
  EXPECT_EQ(bridge.settings.mode, kvSyncStdReso);
  EXPECT_EQ(bridge.settings.rate, kvSync10PerSec);
  EXPECT_FALSE(bridge.settings.every_reading);
  EXPECT_TRUE(bridge.settings.reconnect);
  const ScaleConfig& demo = c.scales[1];
  EXPECT_EQ(demo.settings.link, LinkKind::kSimulated);
  EXPECT_DOUBLE_EQ(demo.settings.load_kg, 2.5);
  const ScaleConfig& lane = c.scales[2];
  EXPECT_EQ(lane.name, "lane-1");
  EXPECT_EQ(lane.settings.link, LinkKind::kSerial);
  EXPECT_EQ(lane.settings.device, "/dev/ttyUSB0");
  EXPECT_EQ(lane.settings.serial_settings, "19200,N,8,1");
  EXPECT_EQ(lane.settings.mode, kvSyncHighReso);
  // The rate may be a word, which maps to a constant, or a number, which is kept as it is, like
  // the 4 of packing_2 below.
  EXPECT_EQ(lane.settings.rate, kvSyncFastest);
  EXPECT_TRUE(lane.settings.every_reading);
  EXPECT_FALSE(lane.settings.reconnect);
  const ScaleConfig& packing = c.scales[3];
  EXPECT_EQ(packing.settings.link, LinkKind::kTcpServer);
  EXPECT_EQ(packing.settings.port, 10002);
  EXPECT_EQ(packing.settings.rate, 4);
}

using GatewayConfigInCommaLocale = kolvar::testing::CommaLocale;

// Runs under a locale whose decimal sign is a comma. A conversion that followed the locale would
// stop at the point and read 2.5 as 2. The second half guards the other direction: 2,5 is not a
// TOML number and must be refused, not taken as two and a half because the locale would allow it.
TEST_F(GatewayConfigInCommaLocale, ReadsNumbersWithAPoint) {
  const GatewayConfig c = ParseGatewayConfig(
      "[scale.a]\nlink = \"simulated\"\nload = 2.5\n", "g.toml");
  EXPECT_DOUBLE_EQ(c.scales[0].settings.load_kg, 2.5);
  EXPECT_THROW(ParseGatewayConfig(
                   "[scale.a]\nlink = \"simulated\"\nload = 2,5\n", "g.toml"),
               ConfigError);
}

TEST(GatewayConfig, ModeTakesTheResolutionWordsAndTheOldOnes) {
  // Five words for three modes: std and metro are further spellings of standard and metrology, so
  // configurations that use them still load.
  const std::pair<const char*, KV_OPMODE_ENUM> cases[] = {
      {"standard", kvSyncStdReso},
      {"high", kvSyncHighReso},
      {"metrology", kvSyncMetro},
      {"std", kvSyncStdReso},
      {"metro", kvSyncMetro}};
  for (const auto& [word, mode] : cases) {
    const GatewayConfig c = ParseGatewayConfig(
        std::string("[scale.a]\nlink = \"tcp-server\"\nport = 1\nmode = \"") +
            word + "\"\n",
        "g.toml");
    // The word is printed on failure, since all five pass through this one line.
    EXPECT_EQ(c.scales.at(0).settings.mode, mode) << word;
  }
}

TEST(GatewayConfig, DefaultsNeedOnlyALink) {
  const GatewayConfig c = ParseGatewayConfig(
      "[scale.a]\nlink = \"tcp-server\"\nport = 10001\n", "g.toml");
  // Compares the whole broker part, so a field that the parser fills in without being asked is
  // noticed. The three lines after it pin actual values, because this comparison would still pass
  // if a default in BrokerConfig itself changed.
  EXPECT_EQ(c.broker, BrokerConfig{});
  EXPECT_EQ(c.broker.host, "127.0.0.1");
  EXPECT_EQ(c.broker.port, 1883);
  EXPECT_EQ(c.broker.topic_prefix, "kolvar");
  // One loop thread a processor.
  EXPECT_EQ(c.loop_threads, 0);
  // A file may set the count from 1 up. The 0 above stands for a missing key and can't be written:
  // the LoopThreadsZero row below is refused.
  EXPECT_EQ(ParseGatewayConfig("[gateway]\nloop_threads = 3\n[scale.a]\n"
                               "link = \"simulated\"\n",
                               "g.toml")
                .loop_threads,
            3);
}

// One configuration that must be refused, with the words its error must contain.
struct BadConfig {
  const char* name;
  const char* text;
  const char* message;  // what the error says, with the file and line
};

const char* const kScale = "[scale.a]\nlink = \"tcp-client\"\n";

class GatewayConfigErrors : public ::testing::TestWithParam<BadConfig> {};

TEST_P(GatewayConfigErrors, NameTheFileTheLineAndTheScale) {
  const BadConfig& c = GetParam();
  // Catches by hand instead of using EXPECT_THROW because the text of the error is checked, not
  // just its type. An exception of another type is not caught here, and GoogleTest then fails the
  // test.
  try {
    ParseGatewayConfig(c.text, "g.toml");
    FAIL() << "accepted " << c.text;
  } catch (const ConfigError& e) {
    // A substring search, so rows may stop early, as "link must be" does, and the rest of the
    // message can be reworded freely. Words that a row does spell out are fixed by it.
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
        << e.what();
  }
}

// Rows differ from a valid file in as few places as they can, but some rely on which check comes
// first: UnknownBrokerKey and UnknownGatewayKey have no scale either, and must still complain
// about the key. The rows with control characters expect them printed as \x00, \x0A or \x1B, so
// that a name from the file can't break a message over two lines or send escape codes to a
// terminal. A NUL in a path or password is refused because C functions would stop at it and use
// just the part in front.
INSTANTIATE_TEST_SUITE_P(
    Table, GatewayConfigErrors,
    ::testing::Values(
        BadConfig{"NotToml", "[scale.a\nlink = 1\n", "g.toml:1:"},
        BadConfig{"NoScales", "[broker]\nport = 1883\n", "g.toml: no scales"},
        BadConfig{"UnknownTopKey", "scales = 1\n",
                  "g.toml:1: unknown key \"scales\""},
        BadConfig{"UnknownScaleKey",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\nrat = 5\n",
                  "g.toml:4: scale \"a\": unknown key \"rat\"; the keys of a "
                  "scale are link,"},
        BadConfig{"UnknownBrokerKey", "[broker]\nhots = \"x\"\n",
                  "g.toml:2: [broker]: unknown key \"hots\""},
        BadConfig{"LoopThreadsZero",
                  "[gateway]\nloop_threads = 0\n[scale.a]\nlink = "
                  "\"simulated\"\n",
                  "g.toml:2: [gateway]: loop_threads must be a whole number "
                  "from 1 to 1024"},
        BadConfig{"UnknownGatewayKey", "[gateway]\nthreads = 2\n",
                  "g.toml:2: [gateway]: unknown key \"threads\"; the keys "
                  "of [gateway] are loop_threads"},
        BadConfig{"NoLink", "[scale.a]\nport = 1\n",
                  "g.toml:1: scale \"a\": link is missing"},
        BadConfig{"BadLink", "[scale.a]\nlink = \"usb\"\n",
                  "g.toml:2: scale \"a\": link must be"},
        BadConfig{"LinkNotText", "[scale.a]\nlink = 3\n",
                  "g.toml:2: scale \"a\": link must be a text in quotes"},
        BadConfig{"ClientWithoutHost",
                  "[scale.a]\nlink = \"tcp-client\"\nport = 10001\n",
                  "scale \"a\": a tcp-client link needs host"},
        BadConfig{"ClientWithoutPort",
                  "[scale.a]\nlink = \"tcp-client\"\nhost = \"h\"\n",
                  "scale \"a\": a tcp-client link needs port"},
        BadConfig{"PortOutOfRange",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 70000\n",
                  "g.toml:3: scale \"a\": port must be a whole number from 1 "
                  "to 65535"},
        BadConfig{"HostWithSpace",
                  "[scale.a]\nlink = \"tcp-client\"\nhost = \"a b\"\nport = "
                  "1\n",
                  "g.toml:3: scale \"a\": host must be"},
        BadConfig{"DeviceOnTcp",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\ndevice = "
                  "\"/dev/ttyS0\"\n",
                  "g.toml:4: scale \"a\": device is for a serial link"},
        BadConfig{"RelativeDevice",
                  "[scale.a]\nlink = \"serial\"\ndevice = \"ttyS0\"\n",
                  "g.toml:3: scale \"a\": device must be the device's full "
                  "path"},
        BadConfig{"BadSerialSettings",
                  "[scale.a]\nlink = \"serial\"\ndevice = \"/dev/ttyS0\"\n"
                  "settings = \"9600,X,7,1\"\n",
                  "g.toml:4: scale \"a\": settings:"},
        BadConfig{"BadMode",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\nmode = "
                  "\"fast\"\n",
                  "g.toml:4: scale \"a\": mode must be \"standard\", \"high\" "
                  "or \"metrology\""},
        BadConfig{"RateTooHigh",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\nrate = 11\n",
                  "g.toml:4: scale \"a\": rate must be"},
        BadConfig{"BadNotify",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\nnotify = "
                  "\"often\"\n",
                  "g.toml:4: scale \"a\": notify must be"},
        BadConfig{"ReconnectNotBool",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\nreconnect = "
                  "\"yes\"\n",
                  "g.toml:4: scale \"a\": reconnect must be true or false"},
        BadConfig{"LoadOnARealScale",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\nload = 2\n",
                  "g.toml:4: scale \"a\": load is for a simulated link"},
        BadConfig{"LoadBeyondCapacity",
                  "[scale.a]\nlink = \"simulated\"\nload = 151\n",
                  "g.toml:3: scale \"a\": load must be"},
        BadConfig{"NameForTopics",
                  "[scale.\"lane/1\"]\nlink = \"tcp-server\"\nport = 1\n",
                  "g.toml:1: scale \"lane/1\": \"lane/1\" may hold only "
                  "letters"},
        BadConfig{"ScaleNotATable", "scale.a = 3\n",
                  "scale \"a\": write it as a table"},
        BadConfig{"DuplicateScale",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\n[scale.a]\n",
                  "g.toml:4:"},
        BadConfig{"OnePortForTwoServers",
                  "[scale.a]\nlink = \"tcp-server\"\nport = 10001\n"
                  "[scale.b]\nlink = \"tcp-server\"\nport = 10001\n",
                  "g.toml:6: scale \"b\": port 10001 is scale \"a\"'s "
                  "already"},
        BadConfig{"OneDeviceForTwoScales",
                  "[scale.a]\nlink = \"serial\"\ndevice = \"/dev/ttyS0\"\n"
                  "[scale.b]\nlink = \"serial\"\ndevice = \"/dev/ttyS0\"\n",
                  "g.toml:6: scale \"b\": device /dev/ttyS0 is scale \"a\"'s "
                  "already"},
        BadConfig{"PrefixWithWildcard",
                  "[broker]\ntopic_prefix = \"kolvar/#\"\n[scale.a]\nlink = "
                  "\"tcp-server\"\nport = 1\n",
                  "g.toml:2: [broker]: topic_prefix:"},
        BadConfig{"PrefixWithEmptyLevel",
                  "[broker]\ntopic_prefix = \"/kolvar\"\n[scale.a]\nlink = "
                  "\"tcp-server\"\nport = 1\n",
                  "g.toml:2: [broker]: topic_prefix: \"/kolvar\" has an "
                  "empty level"},
        BadConfig{"ShortKeepalive",
                  "[broker]\nkeepalive = 1\n[scale.a]\nlink = "
                  "\"tcp-server\"\nport = 1\n",
                  "g.toml:2: [broker]: keepalive must be"},
        BadConfig{"PasswordWithoutUser",
                  "[broker]\npassword = \"x\"\n[scale.a]\nlink = "
                  "\"tcp-server\"\nport = 1\n",
                  "g.toml:1: [broker]: a password needs a username"},
        BadConfig{"BothPasswords",
                  "[broker]\nusername = \"u\"\npassword = \"x\"\n"
                  "password_file = \"p\"\n[scale.a]\nlink = "
                  "\"tcp-server\"\nport = 1\n",
                  "g.toml:4: [broker]: give either password or password_file"},
        BadConfig{"MissingPasswordFile",
                  "[broker]\nusername = \"u\"\npassword_file = "
                  "\"/nonexistent/secret\"\n[scale.a]\nlink = "
                  "\"tcp-server\"\nport = 1\n",
                  "g.toml:3: [broker]: cannot read the password file "
                  "/nonexistent/secret"},
        BadConfig{"PasswordWithNul",
                  "[broker]\nusername = \"u\"\npassword = \"se\\u0000cret\"\n"
                  "[scale.a]\nlink = \"tcp-server\"\nport = 1\n",
                  "g.toml:3: [broker]: password holds a NUL character"},
        BadConfig{"PathWithNul",
                  "[broker]\nca_file = \"/etc/ssl/certs/ca-certificates.crt"
                  "\\u0000x\"\n[scale.a]\nlink = \"tcp-server\"\nport = 1\n",
                  "g.toml:2: [broker]: ca_file holds a NUL character"},
        BadConfig{"NameWithNulAndEscape",
                  "[scale.\"a\\u0000b\\u001b[31m\"]\nlink = \"tcp-server\"\n"
                  "port = 1\n",
                  "g.toml:1: scale \"a\\x00b\\x1B[31m\": \"a\\x00b\\x1B[31m\" "
                  "may hold only letters"},
        BadConfig{
            "UnknownKeyWithNewline",
            "[scale.a]\nlink = \"tcp-server\"\nport = 1\n"
            "\"rate\\nx\" = 5\n",
            "g.toml:4: scale \"a\": unknown key \"rate\\x0Ax\"; the keys"},
        BadConfig{"CertWithoutKey",
                  "[broker]\nca_file = \"/etc/ssl/certs/ca-certificates.crt\"\n"
                  "cert_file = \"c.pem\"\n[scale.a]\nlink = "
                  "\"tcp-server\"\nport = 1\n",
                  "[broker]: cert_file and key_file go together"}),
    [](const ::testing::TestParamInfo<BadConfig>& info) {
      // Becomes part of the test's name, so it must be unique among the rows and made of letters
      // and digits.
      return info.param.name;
    });

TEST(GatewayConfig, APasswordFileIsReadBesideTheConfiguration) {
  const TempDir dir;
  // Just the first line is the password, without its line break, so the usual newline at the end
  // of a text file does no harm.
  WriteFile(dir.path() + "/secret", "s3cret\nignored\n", 0600);
  // The relative name is looked up in the directory of g.toml, not in the one the process was
  // started in. The test never changes directory, so a lookup there would miss the file.
  const std::string config =
      "[broker]\nusername = \"u\"\npassword_file = \"secret\"\n[scale.a]\n"
      "link = \"tcp-server\"\nport = 1\n";
  WriteFile(dir.path() + "/g.toml", config, 0644);
  // The configuration itself may be read by others: it holds no secret.
  EXPECT_EQ(LoadGatewayConfig(dir.path() + "/g.toml").broker.password,
            "s3cret");

  // Adds read access for the group and changes nothing else, so the refusal that follows comes
  // from the mode. The configuration stays at 0644 and is not what is refused.
  chmod((dir.path() + "/secret").c_str(), 0640);
  try {
    LoadGatewayConfig(dir.path() + "/g.toml");
    FAIL() << "took a password file its group can read";
  } catch (const ConfigError& e) {
    // The message must hold a command the user can paste, with the full path, although the
    // configuration names the file just as secret.
    EXPECT_NE(std::string(e.what()).find("chmod 600 " + dir.path() + "/secret"),
              std::string::npos)
        << e.what();
  }
}

// With the password written in the configuration itself, the rule for secret files applies to the
// configuration, which may otherwise be open to others.
TEST(GatewayConfig, APasswordInTheFileNeedsAFileOnlyItsOwnerReads) {
  const TempDir dir;
  const std::string path = dir.path() + "/g.toml";
  WriteFile(path,
            "[broker]\nusername = \"u\"\npassword = \"x\"\n[scale.a]\n"
            "link = \"tcp-server\"\nport = 1\n",
            0600);
  // Loads once with mode 0600 first, which shows that the contents are valid and that the refusals
  // below are due to the mode.
  EXPECT_EQ(LoadGatewayConfig(path).broker.password, "x");
  // Group read, read by others, group write, and group read and write. Write access counts too:
  // 0620 lets the group read nothing and is still refused, since whoever can write the file can
  // replace the password.
  for (const mode_t mode : {0640, 0604, 0620, 0660}) {
    // Uses chmod on the existing file because it sets exactly these bits; the process's umask
    // would cut them if the file were created anew.
    chmod(path.c_str(), mode);
    // Printed in octal, so a failure shows the mode the way chmod takes it.
    EXPECT_THROW(LoadGatewayConfig(path), ConfigError) << std::oct << mode;
  }
}

TEST(GatewayConfig, SecretFileProblemShowsTheModeAndTheCure) {
  // The modes are written as stat gives them, with the file type in front: 0100000 marks a regular
  // file, and 0600 is the part that is judged. An empty result means there is no objection.
  EXPECT_EQ(SecretFileProblem("/s", 0100600), "");
  // The owner needs no write access: a read-only 0400 passes as well.
  EXPECT_EQ(SecretFileProblem("/s", 0100400), "");
  // The type bits are dropped from the message, so 0100644 is shown as 0644.
  EXPECT_EQ(SecretFileProblem("/s", 0100644),
            "/s holds a secret and is open to others than its owner (mode "
            "0644): chmod 600 /s");
}

TEST(GatewayConfig, AFileTooLargeIsRefusedUnread) {
  const TempDir dir;
  const std::string path = dir.path() + "/big.toml";
  // One byte past the limit. There is no password in it, so its mode of 0644 is no reason to
  // refuse it.
  WriteFile(path, std::string(kMaxConfigBytes + 1, '#'), 0644);
  EXPECT_THROW(LoadGatewayConfig(path), ConfigError);
}

}  // namespace
}  // namespace kolvar::gateway
