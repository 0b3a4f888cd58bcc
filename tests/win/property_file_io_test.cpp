// The property file on a Windows disk: replaced whole (ReplaceFileW, or
// moved into place the first time), and clear errors for what cannot be
// loaded.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "kolvar/error.h"
#include "kolvar/property_file.h"

namespace kolvar {
namespace {

namespace fs = std::filesystem;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir : public ::testing::Test {
 protected:
  TempDir() {
    dir_ = fs::temp_directory_path() /
           ("kolvar-props-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64()));
    fs::create_directories(dir_);
  }
  ~TempDir() override { fs::remove_all(dir_); }
  // UTF-8, as the property file takes it (a path's string() would be in
  // the ANSI code page).
  std::string Path(const std::string& name) const {
    const std::u8string dir = dir_.u8string();
    return std::string(dir.begin(), dir.end()) + "\\" + name;
  }
  fs::path dir_;
};

TEST_F(TempDir, SaveReplacesTheFileAndLoadReadsIt) {
  PropertyFile first;
  first.WriteProperty("Settings", std::string("4800,O,8,1"), std::string());
  first.Save(Path("scale.kvp"));  // no old file: moved into place
  EXPECT_EQ(PropertyFile::Load(Path("scale.kvp")).entries(), first.entries());
  PropertyFile second;
  second.WriteProperty("CommPort", int16_t{4}, int16_t{1});
  second.Save(Path("scale.kvp"));  // replaces the old one
  EXPECT_EQ(PropertyFile::Load(Path("scale.kvp")).entries(), second.entries());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1)
      << "nothing left beside it";
}

TEST_F(TempDir, ASaveInterruptedBeforeTheReplaceLeavesTheOldFileWhole) {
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

TEST_F(TempDir, AMissingFileADirectoryOrAMissingFolderIsAClearError) {
  try {
    PropertyFile::Load(Path("absent.kvp"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kFileError);
    const std::string text = e.what();
    EXPECT_NE(
        text.find("Cannot open the property file " + Path("absent.kvp") + ": "),
        std::string::npos)
        << text;
  }
  try {
    PropertyFile::Load(dir_.string());
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("it is not a file"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(PropertyFile().Save(Path("no\\such\\dir.kvp")), Error);
}

// A save removes what killed saves left beside the file: temporaries of the
// exact pattern, plain files, a minute old; never one that a save holds
// open, nor a file of the user's.
TEST_F(TempDir, ASaveRemovesOnlyOldUnheldTemporaries) {
  PropertyFile().Save(Path("scale.kvp"));
  const auto make = [&](const std::string& name, bool old) {
    const std::wstring wide = (dir_ / name).wstring();
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(file.get(), INVALID_HANDLE_VALUE) << name;
    if (old) {
      FILETIME t;
      GetSystemTimeAsFileTime(&t);
      ULARGE_INTEGER ticks{{t.dwLowDateTime, t.dwHighDateTime}};
      ticks.QuadPart -= 3600ULL * 10000000ULL;
      t = {ticks.LowPart, ticks.HighPart};
      ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &t));
    }
  };
  make("scale.kvp.saving-Ab3dE9", true);
  make("scale.kvp.saving-fresh1", false);
  make("scale.kvp.backup", true);
  make("scale.kvp.saving-Ab3d-9", true);
  make("other.kvp.saving-Ab3dE9", true);
  make("scale.kvp.saving-Held00", true);
  fs::create_directory(dir_ / "scale.kvp.saving-adir00");
  Handle held(CreateFileW((dir_ / "scale.kvp.saving-Held00").wstring().c_str(),
                          GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  PropertyFile().Save(Path("scale.kvp"));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names,
            (std::set<std::string>{
                "scale.kvp", "scale.kvp.saving-fresh1", "scale.kvp.backup",
                "scale.kvp.saving-Ab3d-9", "other.kvp.saving-Ab3dE9",
                "scale.kvp.saving-Held00", "scale.kvp.saving-adir00"}));
}

// A save through a symbolic link writes the file it leads to and leaves
// the link a link; a link to a directory is refused.
TEST_F(TempDir, ASaveThroughALinkWritesTheFileItLeadsTo) {
  PropertyFile old_file;
  old_file.Save(Path("scale.kvp"));
  fs::create_directories(dir_ / "sub");
  const auto link = [&](const char* name, const char* target, DWORD flags) {
    return CreateSymbolicLinkW(
               (dir_ / name).wstring().c_str(),
               (dir_ / target).wstring().c_str(),
               flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  };
  // Wine says it made them, and makes none.
  if (!link("link.kvp", "scale.kvp", 0) ||
      !link("dir.kvp", "sub", SYMBOLIC_LINK_FLAG_DIRECTORY) ||
      !fs::is_symlink(dir_ / "link.kvp")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  PropertyFile new_file;
  new_file.WriteProperty("CommPort", int16_t{6}, int16_t{1});
  new_file.Save(Path("link.kvp"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.kvp"));
  EXPECT_EQ(PropertyFile::Load(Path("scale.kvp")).entries(),
            new_file.entries());
  try {
    new_file.Save(Path("dir.kvp"));
    ADD_FAILURE() << "saved onto a directory";
  } catch (const Error& e) {
    EXPECT_NE(
        std::string(e.what()).find("a link to something that is not a file"),
        std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "dir.kvp"));
}

TEST_F(TempDir, ANameInAnyScriptIsUsedAsItIs) {
  // UTF-8 inside, UTF-16 for the system.
  const std::string name = Path("wa\xC3\xA4ge.kvp");
  PropertyFile file;
  file.WriteProperty("RemoteHost", std::string("scale"), std::string());
  file.Save(name);
  std::wstring names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names += entry.path().filename().wstring() + L" ";
  }
  EXPECT_EQ(names, L"wa\u00e4ge.kvp ");
  EXPECT_EQ(PropertyFile::Load(name).entries(), file.entries());
}

// A path in a legacy code page (here "wa\xE4ge", Latin-1) is refused by
// its bytes, not saved under a name with U+FFFD in it.
TEST_F(TempDir, APathThatIsNotUtf8IsRefusedAndNothingIsWritten) {
  const std::string name = Path("wa\xE4ge.kvp");
  for (const bool save : {true, false}) {
    try {
      if (save) {
        PropertyFile().Save(name);
      } else {
        PropertyFile::Load(name);
      }
      ADD_FAILURE() << (save ? "saved" : "loaded");
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), error_number::kFileError);
      EXPECT_NE(
          std::string(e.what()).find("wa\\xE4ge.kvp\": the path is not UTF-8"),
          std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 0);
}

}  // namespace
}  // namespace kolvar
