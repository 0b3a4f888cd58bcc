// Replacing a saved file: a save killed mid-write leaves nothing beside the
// file (or, written under a name, a leftover that the next save removes and
// nothing else of the directory), a save through a symbolic link writes the
// file it leads to, and the mode and owner are kept.
#include "platform/posix/file_replacement.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "kolvar/error.h"
#include "kolvar/property_file.h"
#include "platform/common/temporary_name.h"

namespace kolvar {
namespace {

namespace fs = std::filesystem;
using file_replacement::Options;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileReplacement : public ::testing::Test {
 protected:
  FileReplacement() {
    char name[] = "/tmp/kolvar-replace-XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~FileReplacement() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // Dates a file back, as a leftover of a save long ago.
  void Age(const std::string& name) const {
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(
        utimensat(AT_FDCWD, Path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  std::string dir_;
};

// The file-size limit stops the save's writing with SIGXFSZ, a kill at a
// known point: after part of the new text, before the rename.
void SaveKilledWhileWriting(const std::string& path, Options options) {
  const rlimit no_core{0, 0};
  const rlimit small{4096, 4096};
  setrlimit(RLIMIT_CORE, &no_core);
  setrlimit(RLIMIT_FSIZE, &small);
  file_replacement::Replace(path, std::string(1 << 20, 'x'), options);
  std::exit(0);
}

TEST_F(FileReplacement, ASaveKilledWhileWritingLeavesNothingOnTheNextSave) {
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    const Options options{.nameless = nameless};
    file_replacement::Replace(Path("scale.kvp"), "old\n", options);
    EXPECT_EXIT(SaveKilledWhileWriting(Path("scale.kvp"), options),
                ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(Slurp(Path("scale.kvp")), "old\n");
    if (nameless) {
      EXPECT_EQ(Names(), std::set<std::string>{"scale.kvp"})
          << "a nameless file dies with its writer";
      continue;
    }
    // Under a name the killed save's copy stays until a later save finds
    // it old and unlocked.
    std::set<std::string> names = Names();
    ASSERT_EQ(names.size(), 2u);
    names.erase("scale.kvp");
    const std::string leftover = *names.begin();
    EXPECT_TRUE(IsTemporaryName(leftover, "scale.kvp")) << leftover;
    Age(leftover);
    file_replacement::Replace(Path("scale.kvp"), "new\n", options);
    EXPECT_EQ(Slurp(Path("scale.kvp")), "new\n");
    EXPECT_EQ(Names(), std::set<std::string>{"scale.kvp"});
  }
}

TEST_F(FileReplacement, OnlyOldUnlockedTemporariesOfOursAreRemoved) {
  struct Case {
    const char* name;
    enum { kFile, kFresh, kLocked, kLink, kDirectory, kOtherOwner } kind;
    bool removed;
  };
  const Case cases[] = {
      {"scale.kvp.saving-Ab3dE9", Case::kFile, true},
      {"scale.kvp.saving-fresh1", Case::kFresh, false},
      {"scale.kvp.saving-Locked", Case::kLocked, false},
      {"scale.kvp.saving-alink0", Case::kLink, false},
      {"scale.kvp.saving-adir00", Case::kDirectory, false},
      {"scale.kvp.saving-others", Case::kOtherOwner, false},
      {"scale.kvp.backup", Case::kFile, false},
      {"scale.kvp.saving-Ab3dE", Case::kFile, false},
      {"scale.kvp.saving-Ab3d-9", Case::kFile, false},
      {"scale.kvp.saving-Ab3dE90", Case::kFile, false},
      {"other.kvp.saving-Ab3dE9", Case::kFile, false},
  };
  Write("scale.kvp", "old\n");
  int lock_fd = -1;
  std::set<std::string> kept = {"scale.kvp"};
  for (const Case& c : cases) {
    switch (c.kind) {
      case Case::kLink: fs::create_symlink("scale.kvp", Path(c.name)); break;
      case Case::kDirectory: fs::create_directory(Path(c.name)); break;
      case Case::kOtherOwner:
        if (geteuid() != 0) continue;  // only root can give a file away
        Write(c.name, "x");
        ASSERT_EQ(chown(Path(c.name).c_str(), 4321, 4321), 0);
        break;
      default: Write(c.name, "x");
    }
    if (c.kind == Case::kLocked) {
      lock_fd = open(Path(c.name).c_str(), O_WRONLY);
      ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
    }
    if (c.kind != Case::kFresh) Age(c.name);
    if (!c.removed) kept.insert(c.name);
  }
  file_replacement::Replace(Path("scale.kvp"), "new\n");
  EXPECT_EQ(Names(), kept);
  close(lock_fd);
}

// Each row: the links made, then a save of the first; what the save
// wrote to (or the error it gave), and that every link is still a link.
TEST_F(FileReplacement, ASaveThroughLinksWritesWhereTheyLead) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // name, target
    const char* written;  // the file that holds the new text, or null
    const char* error;    // a part of the error, when there is one
  };
  const Case cases[] = {
      {"to a file", {{"link.kvp", "scale.kvp"}}, "scale.kvp", nullptr},
      {"a chain",
       {{"a.kvp", "b.kvp"}, {"b.kvp", "sub/../scale.kvp"}},
       "scale.kvp",
       nullptr},
      {"by a full path",
       {{"link.kvp", "FULL/scale.kvp"}},
       "scale.kvp",
       nullptr},
      {"dangling", {{"link.kvp", "new.kvp"}}, "new.kvp", nullptr},
      {"to a device",
       {{"link.kvp", "/dev/null"}},
       nullptr,
       "(a link to /dev/null): it is not a regular file"},
      {"to a directory",
       {{"link.kvp", "sub"}},
       nullptr,
       "it is not a regular file"},
      {"a loop",
       {{"a.kvp", "b.kvp"}, {"b.kvp", "a.kvp"}},
       nullptr,
       "lead round in a loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(Path("sub"));
    Write("scale.kvp", "old\n");
    for (const auto& [name, target] : c.links) {
      std::string to = target;
      if (to.starts_with("FULL/")) to = Path(to.substr(5));
      fs::create_symlink(to, Path(name));
    }
    const std::string saved = Path(c.links.front().first);
    try {
      PropertyFile file;
      file.WriteProperty("CommPort", int16_t{7}, int16_t{1});
      file.Save(saved);
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(PropertyFile::Load(Path(c.written)).entries(), file.entries());
    } catch (const Error& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(saved), std::string::npos)
          << e.what();
      EXPECT_EQ(Slurp(Path("scale.kvp")), "old\n");
    }
    for (const auto& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(Path(link.first))) << link.first;
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A new file gets the umask's mode; a replaced one keeps its mode, and its
// owner where the saver may give it (root).
TEST_F(FileReplacement, ANewFileTakesTheUmaskAndAnOldOneKeepsModeAndOwner) {
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const Options options{.nameless = nameless};
    const mode_t old_umask = umask(027);
    file_replacement::Replace(Path("new.kvp"), "a\n", options);
    umask(old_umask);
    struct stat st;
    ASSERT_EQ(stat(Path("new.kvp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    Write("old.kvp", "old\n");
    ASSERT_EQ(chmod(Path("old.kvp").c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown(Path("old.kvp").c_str(), 4321, 4322), 0);
    }
    fs::create_symlink("old.kvp", Path("link.kvp"));
    file_replacement::Replace(Path("link.kvp"), "new\n", options);
    ASSERT_EQ(stat(Path("old.kvp").c_str(), &st), 0);
    EXPECT_EQ(Slurp(Path("old.kvp")), "new\n");
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
  }
}

// A shared file in a shared folder: a member of its group who is not its
// owner saves it as before (the file becomes theirs, its group and mode
// kept); one who could not keep its group is refused, in words.
TEST_F(FileReplacement, ASaverWhoIsNotTheOwnerKeepsTheGroupOrIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kUser = 4331;
  constexpr gid_t kShared = 4332;
  ASSERT_EQ(chown(dir_.c_str(), 0, kShared), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 02775), 0);
  struct Case {
    const char* name;
    gid_t group;
    bool saved;
  };
  for (const Case& c :
       {Case{"shared.kvp", kShared, true}, Case{"private.kvp", 0, false}}) {
    SCOPED_TRACE(c.name);
    Write(c.name, "old\n");
    ASSERT_EQ(chown(Path(c.name).c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(Path(c.name).c_str(), 0664), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const gid_t groups[] = {kShared};
      if (setgroups(1, groups) != 0 || setgid(kShared) != 0 ||
          setuid(kUser) != 0) {
        _exit(3);
      }
      try {
        file_replacement::Replace(Path(c.name), "new\n", {});
        _exit(0);
      } catch (const Error& e) {
        const std::string text = e.what();
        _exit(text.find("its group 0 cannot be kept") != std::string::npos ? 1
                                                                           : 4);
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : 1);
    struct stat st;
    ASSERT_EQ(stat(Path(c.name).c_str(), &st), 0);
    EXPECT_EQ(Slurp(Path(c.name)), c.saved ? "new\n" : "old\n");
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_uid, c.saved ? kUser : 0u);
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"shared.kvp", "private.kvp"}));
}

}  // namespace
}  // namespace kolvar
