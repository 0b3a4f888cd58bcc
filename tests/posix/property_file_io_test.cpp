// The property file on disk: an atomic replace, and the errors of a file
// that cannot be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "kolvar/error.h"
#include "kolvar/property_file.h"

namespace kolvar {
namespace {

// Binary mode keeps the bytes exactly as stored, for comparing whole files. A file that cannot be
// opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh directory that is removed with its contents, so counting the directory's
// entries reveals leftover temporary files.
class TempDir : public ::testing::Test {
 protected:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable array rather than a
    // string literal.
    char name[] = "/tmp/kolvar-props-XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~TempDir() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(TempDir, SaveReplacesTheFileAndLoadReadsIt) {
  PropertyFile file;
  file.WriteProperty("Settings", std::string("4800,O,8,1"), std::string());
  file.Save(Path("scale.kvp"));
  EXPECT_EQ(PropertyFile::Load(Path("scale.kvp")).entries(), file.entries());
  // The distance counts directory entries; 1 is scale.kvp itself.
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
  // WriteBeside does the first half of a save: the new contents go to a neighbouring file whose
  // path it returns, and the rename is left out. That is the state an interruption would leave.
  const std::string beside = new_file.WriteBeside(Path("scale.kvp"));
  EXPECT_EQ(Slurp(Path("scale.kvp")), old_text);
  EXPECT_EQ(PropertyFile::Load(Path("scale.kvp")).entries(),
            old_file.entries());
  // The neighbour is already complete and loadable, so a rename can put it in place without
  // further writing.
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
    // A non-fatal failure, so the empty-file check at the end still runs.
    ADD_FAILURE() << unreadable << " loaded";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kFileError);
    EXPECT_NE(std::string(e.what()).find(
                  "Cannot read the property file /proc/self/mem: "
                  "Input/output error"),
              std::string::npos)
        << e.what();
  }
  // Opening and closing the stream makes a file of zero bytes, which loads as a file without
  // entries.
  std::ofstream(Path("empty.kvp")).close();
  EXPECT_TRUE(PropertyFile::Load(Path("empty.kvp")).entries().empty());
}

// A file is held to a few MiB: one at the bound loads, one byte more is an
// error naming the file, read or parsed, and a save never writes what a
// load would refuse.
TEST_F(TempDir, AFileOverTheBoundIsAClearErrorAndNeverWritten) {
  constexpr std::size_t kMax = PropertyFile::kMaxFileBytes;
  const std::string entry = "CommPort Integer 2\n";
  // The 2 stands for the # and the newline around the padding: 1 + (kMax - 19 - 2) + 1 + 19 bytes
  // of entry make exactly kMax. The padding is a comment, so one entry remains.
  const std::string at_bound =
      "#" + std::string(kMax - entry.size() - 2, ' ') + "\n" + entry;
  ASSERT_EQ(at_bound.size(), kMax);
  std::ofstream(Path("at.kvp"), std::ios::binary) << at_bound;
  // The extra byte is a bare newline, so the refusal comes from the size and not from bad syntax.
  std::ofstream(Path("over.kvp"), std::ios::binary) << at_bound << "\n";
  EXPECT_EQ(PropertyFile::Load(Path("at.kvp")).entries().size(), 1u);
  // Runs a step that must fail, checks the error number and hands back the message. When nothing
  // is thrown, the placeholder text fails the searches below.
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
  // The value alone fills the bound, so the name and type written with it push the file over.
  huge.WriteProperty("RemoteHost", std::string(kMax, 'h'), std::string());
  const std::string saved = refused([&] { huge.Save(Path("huge.kvp")); });
  EXPECT_NE(saved.find("Cannot save"), std::string::npos) << saved;
  EXPECT_FALSE(std::filesystem::exists(Path("huge.kvp")));
  // The two entries are at.kvp and over.kvp; the refused save left neither its target nor a
  // temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2)
      << "nothing left beside the files";
}

}  // namespace
}  // namespace kolvar
