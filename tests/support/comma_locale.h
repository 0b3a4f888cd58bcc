// Runs a test under de_DE.UTF-8, whose decimal point is a comma, the way a
// host that calls setlocale(LC_ALL, "") runs for a German user; or under
// de_DE.ISO-8859-1, where bytes above 127 are letters too. The locales are
// built into the build tree (the machine need not have them); the fixture
// sets one for this process and, through LC_ALL and LOCPATH, for the
// children it starts, and puts everything back afterwards. Only when the
// locale could not be built is the test skipped, saying why.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "test_environment.h"

namespace kolvar::testing {

template <typename Base = ::testing::Test, const char* kLocale = kCommaLocale>
class InCommaLocale : public Base {
 protected:
  void SetUp() override {
    saved_locale_ = std::setlocale(LC_ALL, nullptr);
    saved_lc_all_ = Env("LC_ALL");
    saved_locpath_ = Env("LOCPATH");
    SetEnvironment("LOCPATH", kLocaleDirectory);
    SetEnvironment("LC_ALL", kLocale);
    entered_ = std::setlocale(LC_ALL, kLocale) != nullptr &&
               std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    if (!entered_) {
      Restore();
      GTEST_SKIP() << "no comma-decimal locale: " << kLocale
                   << " could not be built into " << kLocaleDirectory
                   << " (the build needs localedef and the package locales)";
    }
  }

  void TearDown() override {
    if (entered_) Restore();
  }

 private:
  static std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      SetEnvironment(name, value->c_str());
    } else {
      UnsetEnvironment(name);
    }
  }
  void Restore() {
    Put("LC_ALL", saved_lc_all_);
    Put("LOCPATH", saved_locpath_);
    std::setlocale(LC_ALL, saved_locale_.c_str());
    entered_ = false;
  }

  bool entered_ = false;
  std::string saved_locale_;
  std::optional<std::string> saved_lc_all_;
  std::optional<std::string> saved_locpath_;
};

using CommaLocale = InCommaLocale<>;

}  // namespace kolvar::testing
