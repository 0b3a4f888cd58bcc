// Files opened by a UTF-8 path: the same name on every system, whatever
// Windows's ANSI code page can show.
#include "base/utf8_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kolvar {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const std::u8string& text) {
  return std::string(text.begin(), text.end());
}

class Utf8FileTest : public ::testing::Test {
 protected:
  Utf8FileTest() {
    dir_ = fs::temp_directory_path() /
           ("kolvar-utf8-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  ~Utf8FileTest() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const {
    return Utf8(dir_.u8string()) + "/" + name;
  }
  fs::path dir_;
};

TEST_F(Utf8FileTest, TheNameIsTheOneTheUtf8Says) {
  // In Windows-1252, beyond it, and beyond the BMP (a surrogate pair).
  for (const std::u8string name :
       {u8"J\u00fcrgen.trace", u8"\u0396\u03c5\u03b3\u03cc\u03c2.trace",
        u8"\u79e4 \U0001f418.trace"}) {
    SCOPED_TRACE(Utf8(name));
    std::FILE* file = OpenUtf8File(Path(Utf8(name)), "wb");
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    EXPECT_GE(std::fputs("weight\n", file), 0);
    std::fclose(file);
    // As the system names it: UTF-16 on Windows, bytes elsewhere.
    const fs::path native = dir_ / name;
    ASSERT_TRUE(fs::exists(native));
    std::ifstream in(native, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "weight\n");

    std::FILE* again = OpenUtf8File(Path(Utf8(name)), "rb");
    ASSERT_NE(again, nullptr) << std::strerror(errno);
    std::fclose(again);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 3);
}

TEST_F(Utf8FileTest, AMissingFileSaysSo) {
  errno = 0;
  EXPECT_EQ(OpenUtf8File(Path(Utf8(u8"n\u00f6ne.trace")), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Utf8FileTest, BytesThatAreNotUtf8) {
  const std::string name = "scale-\xff.trace";
  errno = 0;
  std::FILE* file = OpenUtf8File(Path(name), "wb");
#ifdef _WIN32
  // No file under a name nobody gave.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_TRUE(fs::is_empty(dir_));
#else
  // A name is bytes here.
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  std::fclose(file);
  EXPECT_TRUE(fs::exists(dir_ / name));
#endif
}

}  // namespace
}  // namespace kolvar
