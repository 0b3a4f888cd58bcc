#include "kolvar/property_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "kolvar/error.h"

namespace kolvar {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir : public ::testing::Test {
 protected:
  TempDir() {
    char name[] = "/tmp/kolvar-props-XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~TempDir() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST(PropertyFileText, EveryTypeAndEveryByteRoundTrips) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  PropertyFile file;
  file.WriteProperty("B", true, false);
  file.WriteProperty("I", int16_t{-32768}, int16_t{0});
  file.WriteProperty("L", int32_t{2147483647}, int32_t{0});
  file.WriteProperty("F", 12.34f, 0.0f);
  file.WriteProperty("S", all_bytes, std::string());
  file.WriteProperty("Q", std::string("say \"hi\" \\ bye"), std::string());
  const PropertyFile back = PropertyFile::Parse(file.ToText());
  EXPECT_EQ(back.entries(), file.entries());
  EXPECT_NE(file.ToText().find("F Single 12.34\n"), std::string::npos);
}

TEST(PropertyFileText, AValueEqualToItsDefaultIsNotStored) {
  PropertyFile file;
  file.WriteProperty("CommPort", int16_t{3}, int16_t{1});
  file.WriteProperty("CommPort", int16_t{1}, int16_t{1});
  EXPECT_TRUE(file.entries().empty());
  EXPECT_EQ(file.ReadProperty("CommPort", int16_t{1}),
            PropertyValue(int16_t{1}));
}

struct BadText {
  std::string name;
  std::string text;
  std::string message;  // a part of the error's text
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

class BadFiles : public ::testing::TestWithParam<BadText> {};

TEST_P(BadFiles, AreErrorsNamingTheLineAndTheKey) {
  try {
    PropertyFile::Parse("# ok\nCommPort Integer 2\n" + GetParam().text, "f");
    FAIL() << "parsed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFiles,
    ::testing::Values(
        BadText{"Malformed", "Settings\n", "f:3: expected \"Key Type Value\""},
        BadText{"UnknownType", "Wt Double 1.5\n", "f:3: \"Wt\": unknown type"},
        BadText{"OutsideInteger", "CommType Integer 32768\n",
                "f:3: \"CommType\": 32768 is outside the type Integer"},
        BadText{"OutsideLong", "LocalPort Long 99999999999999999999\n",
                "\"LocalPort\": 99999999999999999999 is outside"},
        BadText{"TextForANumber", "OpMode Long \"3\"\n",
                "f:3: \"OpMode\": \"\"3\"\" is not a whole number"},
        BadText{"Fraction", "OpMode Long 1.5\n", "is not a whole number"},
        BadText{"BadSingle", "Wt Single 12,5\n",
                "\"Wt\": \"12,5\" is not a number"},
        BadText{"HugeSingle", "Wt Single 1e39\n", "outside the type Single"},
        BadText{"UnclosedText", "Settings String \"9600\n", "is not a text"},
        BadText{"BadEscape", "Settings String \"a\\qb\"\n", "is not a text"},
        BadText{"BadBoolean", "PortOpen Boolean yes\n", "is not True or False"},
        BadText{"Twice", "CommPort Integer 3\n",
                "f:3: \"CommPort\" is stored twice"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TempDir, SaveReplacesTheFileAndLoadReadsIt) {
  PropertyFile file;
  file.WriteProperty("Settings", std::string("4800,O,8,1"), std::string());
  file.Save(Path("scale.kvp"));
  EXPECT_EQ(PropertyFile::Load(Path("scale.kvp")).entries(), file.entries());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1)
      << "nothing left beside it";
}

TEST_F(TempDir, ASaveInterruptedBeforeTheRenameLeavesTheOldFileWhole) {
  PropertyFile old_file;
  old_file.WriteProperty("CommPort", int16_t{2}, int16_t{1});
  old_file.Save(Path("scale.kvp"));
  const std::string old_text = Slurp(Path("scale.kvp"));

  PropertyFile new_file;
  new_file.WriteProperty("CommPort", int16_t{5}, int16_t{1});
  const std::string beside = new_file.WriteBeside(Path("scale.kvp"));
  EXPECT_EQ(Slurp(Path("scale.kvp")), old_text);
  EXPECT_EQ(PropertyFile::Load(Path("scale.kvp")).entries(),
            old_file.entries());
  EXPECT_EQ(PropertyFile::Load(beside).entries(), new_file.entries());
}

TEST_F(TempDir, AMissingFileOrDirectoryIsAClearError) {
  try {
    PropertyFile::Load(Path("absent.kvp"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("absent.kvp: No such file"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(PropertyFile().Save(Path("no/such/dir.kvp")), Error);
}

// The process's own memory file reads with EIO at offset 0: a file that
// opens but cannot be read is an error, never an empty control.
TEST_F(TempDir, AFileWhoseReadFailsIsAnErrorAndAnEmptyFileIsNot) {
  const std::string unreadable = "/proc/self/mem";
  if (!std::filesystem::exists(unreadable)) {
    GTEST_SKIP() << "no " << unreadable << " on this system";
  }
  try {
    PropertyFile::Load(unreadable);
    ADD_FAILURE() << unreadable << " loaded";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kFileError);
    EXPECT_NE(std::string(e.what()).find(
                  "Cannot read the property file /proc/self/mem: "
                  "Input/output error"),
              std::string::npos)
        << e.what();
  }
  std::ofstream(Path("empty.kvp")).close();
  EXPECT_TRUE(PropertyFile::Load(Path("empty.kvp")).entries().empty());
}

// A file is held to a few MiB: one at the bound loads, one byte more is an
// error naming the file, read or parsed, and a save never writes what a
// load would refuse.
TEST_F(TempDir, AFileOverTheBoundIsAClearErrorAndNeverWritten) {
  constexpr std::size_t kMax = PropertyFile::kMaxFileBytes;
  const std::string entry = "CommPort Integer 2\n";
  const std::string at_bound =
      "#" + std::string(kMax - entry.size() - 2, ' ') + "\n" + entry;
  ASSERT_EQ(at_bound.size(), kMax);
  std::ofstream(Path("at.kvp"), std::ios::binary) << at_bound;
  std::ofstream(Path("over.kvp"), std::ios::binary) << at_bound << "\n";
  EXPECT_EQ(PropertyFile::Load(Path("at.kvp")).entries().size(), 1u);
  auto refused = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), error_number::kFileError);
      return e.what();
    }
    return "(no error)";
  };
  const std::string loaded =
      refused([&] { PropertyFile::Load(Path("over.kvp")); });
  EXPECT_NE(loaded.find(Path("over.kvp")), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("more than a property file may hold"),
            std::string::npos)
      << loaded;
  const std::string parsed =
      refused([&] { PropertyFile::Parse(at_bound + "\n", "big.kvp"); });
  EXPECT_NE(parsed.find("big.kvp"), std::string::npos) << parsed;

  PropertyFile huge;
  huge.WriteProperty("RemoteHost", std::string(kMax, 'h'), std::string());
  const std::string saved = refused([&] { huge.Save(Path("huge.kvp")); });
  EXPECT_NE(saved.find("Cannot save"), std::string::npos) << saved;
  EXPECT_FALSE(std::filesystem::exists(Path("huge.kvp")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2)
      << "nothing left beside the files";
}

// However long a bad line or value, its error quotes only its start; and a
// key stored twice is found among many.
TEST(PropertyFileText, ErrorsQuoteLongLinesShortAndFindRepeatsAmongMany) {
  const std::string long_word(1 << 20, 'x');
  for (const std::string& text :
       {long_word + "\n", "Wt Single " + long_word + "\n",
        "Settings String \"" + long_word + "\n"}) {
    try {
      PropertyFile::Parse(text, "f");
      ADD_FAILURE() << "parsed";
    } catch (const Error& e) {
      EXPECT_LT(std::string(e.what()).size(), 300u);
      EXPECT_NE(std::string(e.what()).find("...(104857"), std::string::npos)
          << e.what();
    }
  }
  std::string many;
  for (int i = 0; i < 50000; ++i) {
    // Appended piece by piece: GCC 12's optimiser warns, wrongly, of an
    // overlapping copy in "K" + std::to_string(i).
    many += 'K';
    many += std::to_string(i);
    many += " Integer 1\n";
  }
  EXPECT_EQ(PropertyFile::Parse(many, "f").entries().size(), 50000u);
  try {
    PropertyFile::Parse(many + "K49999 Integer 2\n", "f");
    ADD_FAILURE() << "parsed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("f:50001: \"K49999\" is stored twice"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kolvar
