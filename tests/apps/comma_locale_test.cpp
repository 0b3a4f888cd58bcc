// The kolvar program as a German user runs it, under a comma-decimal locale:
// the numbers it writes keep their '.', in words and in JSON, and the
// numbers typed to it are read with a '.' only.
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "child_program.h"
#include "decimal_text.h"
#include "describe.h"
#include "kolvar/constants.h"
#include "sim/tcp_server.h"

namespace kolvar::app {
namespace {

using nlohmann::json;
using InCommaLocale = kolvar::testing::CommaLocale;

// Pounds-ounces weights are passed in ounces: 164.5 is 10 * 16 + 4.5. ShortDouble must give the
// double nearest to the short decimal: 12.34f merely widened to double would differ from 12.34.
TEST_F(InCommaLocale, WeightWordsKeepTheirPoint) {
  EXPECT_EQ(WeightWords(12.34f, kvPounds), "12.34 lb");
  EXPECT_EQ(WeightWords(164.5f, kvPoundsOunces), "10 lb 4.5 oz (164.5 oz)");
  EXPECT_EQ(WeightWords(164.3f, kvPoundsOunces), "10 lb 4.3 oz (164.3 oz)");
  EXPECT_EQ(WeightWords(16.0f, kvPoundsOunces), "1 lb 0 oz (16 oz)");
  EXPECT_DOUBLE_EQ(ShortDouble(12.34f), 12.34);
  EXPECT_DOUBLE_EQ(ShortDouble(-0.5f), -0.5);
}

TEST_F(InCommaLocale, TypedNumbersTakeAPointOnly) {
  // Refused are a comma, a trailing space, a lone or doubled sign, hexadecimal, the words for
  // infinity and not-a-number, and 1e999, which is beyond the range of a double. The whole text
  // must be a number, so "2,5" does not pass as 2.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"2.5", 2.5},
      {"+2.5", 2.5},
      {"-0.125", -0.125},
      {".5", 0.5},
      {"3", 3},
      {"1.5e2", 150},
      {"2,5", std::nullopt},
      {"2.5 ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-2", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(ReadDecimal(text), value) << '"' << text << '"';
  }
  EXPECT_EQ(DecimalText(2.5), "2.5");
  EXPECT_EQ(DecimalText(1.0 / 3), "0.333333");
}

// A simulated scale in this process, so that its replies are formatted
// under the comma locale as well.
class ProgramInCommaLocale : public InCommaLocale {
 protected:
  void SetUp() override {
    InCommaLocale::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the server
    // would be started for a skipped test.
    if (IsSkipped()) return;
    scale_.SetSettleTime(sim::Seconds(0));
    scale_.PlaceLoad(2.5);
    server_.Start();
  }
  std::string Address() const {
    return "127.0.0.1:" + std::to_string(server_.port());
  }
  // Declared before server_, which is built from it: members are built in this order and destroyed
  // in reverse.
  sim::SimulatedScale scale_;
  sim::TcpServer server_{scale_, 0};
};

TEST_F(ProgramInCommaLocale, ConsoleNumbersKeepTheirPoint) {
  ChildProgram console({"console"}, true);
  // Counts on one line of output for each command; a second line would be taken for the reply to
  // the next command.
  auto ask = [&](const std::string& line) {
    console.Send(line);
    return console.ReadLine();
  };
  ASSERT_EQ(ask("set CommType 1"), R"({"ok": true})");
  ASSERT_EQ(ask("set RemoteHost 127.0.0.1"), R"({"ok": true})");
  ASSERT_EQ(ask("set RemotePort " + std::to_string(server_.port())),
            R"({"ok": true})");
  ASSERT_EQ(ask("call ScaleOpen -1"), R"({"result": 1, "connectassert": -1})");
  // 2.5 kg * 2.20462 is 5.51155 lb, shown with two decimals.
  EXPECT_EQ(ask("call GetStdWt"), R"({"result": true, "pUserStdWt": 5.51})");
  EXPECT_EQ(ask("get Wt"), R"({"value": 5.51})");
  EXPECT_EQ(ask("get WtString"), R"({"value": "    5.51 lb"})");
  // lb, kg, g, oz, lb-oz: the pounds-ounces field's ounces keep theirs.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(ask("call ChangeUnits"), R"({"result": true})");
  // Four changes lead from lb to lb-oz. The value is then in ounces alone, 88.2, while the text
  // splits it: 5 * 16 + 8.2.
  EXPECT_EQ(ask("call GetStdWt"), R"({"result": true, "pUserStdWt": 88.2})");
  EXPECT_EQ(ask("get WtString"), R"({"value": "   5 lb 8.2 oz"})");
  EXPECT_EQ(ask("pump 0.05"), R"({"ok": true})");
  console.Send("quit");
  EXPECT_EQ(console.Finish().status, 0);
}

TEST_F(ProgramInCommaLocale, WeighKeepsThePointInWordsAndJson) {
  const ProgramRun words =
      ChildProgram({"weigh", "--tcp-client", Address()}, false).Finish();
  ASSERT_EQ(words.status, 0) << words.err;
  // Nine characters cover the number, the unit and the two spaces after it; what follows is left
  // open.
  EXPECT_EQ(words.out.substr(0, 9), "5.51 lb  ") << words.out;
  const ProgramRun run =
      ChildProgram({"weigh", "--json", "--tcp-client", Address()}, false)
          .Finish();
  ASSERT_EQ(run.status, 0) << run.err;
  // Searched in the raw text, because parsing would hide how the number was written.
  EXPECT_NE(run.out.find("\"weight\":5.51,"), std::string::npos) << run.out;
  EXPECT_EQ(json::parse(run.out)["weight_text"], "    5.51 lb");
}

// The simulator's answer to one typed line: the next line that shows the
// scale or says what was wrong, past the help it prints at start.
std::string SimAnswer(ChildProgram& sim, const std::string& line) {
  sim.Send(line);
  for (;;) {
    const std::string answer = sim.ReadLine();
    if (answer.rfind("scale: ", 0) == 0 || answer.rfind("load ", 0) == 0 ||
        (!answer.empty() && answer.front() == '<')) {
      return answer;
    }
  }
}

TEST_F(InCommaLocale, TheSimulatorTakesLoadsWithAPointOnly) {
  ChildProgram sim(
      {"sim", "--tcp-server", "0", "--load", "2.5", "--settle", "0.0"}, true);
  ASSERT_EQ(SimAnswer(sim, "show"),
            "scale: 2.5 kg gross, tare 0 kg, showing 5.51 lb, gross, fault "
            "none")
      << "--load and --settle read";
  // The refusal must name the point it wants and quote the typed text; the load of 2.5 kg then has
  // to be unchanged.
  const std::string refused = SimAnswer(sim, "load 2,5");
  EXPECT_NE(refused.find("'.'"), std::string::npos) << refused;
  EXPECT_NE(refused.find("\"2,5\""), std::string::npos) << refused;
  EXPECT_EQ(SimAnswer(sim, "show").substr(0, 20), "scale: 2.5 kg gross,")
      << "the load stays";
  EXPECT_EQ(SimAnswer(sim, "load 1.25").substr(0, 21), "scale: 1.25 kg gross,");
  // A unit after the number is refused too, though the number itself is valid.
  EXPECT_NE(SimAnswer(sim, "load 1.25 kg").find("one number"),
            std::string::npos);
  sim.Send("quit");
  EXPECT_EQ(sim.Finish().status, 0);

  // The same comma on the command line ends the program with status 2 and an error that names the
  // option, where a typed one only gets an answer.
  const ProgramRun bad =
      ChildProgram({"sim", "--tcp-server", "0", "--load", "2,5"}, false)
          .Finish();
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--load"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace kolvar::app
