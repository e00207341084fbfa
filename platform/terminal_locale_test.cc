#include "platform/terminal_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace querno::platform {
namespace {

TEST(TerminalLocaleTest, CodesetNamesUtf8InAnySpelling) {
  for (const char* codeset : {"UTF-8", "utf8", "Utf_8"}) EXPECT_TRUE(codeset_is_utf8(codeset));
  for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "KOI8-R", "UTF-16", ""}) {
    EXPECT_FALSE(codeset_is_utf8(codeset)) << codeset;
  }
}

// Sets or removes one environment entry for the lifetime of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The C locale and C.UTF-8 are the only ones every system has; a locale that
// is not installed counts as the C locale, as it does for setlocale().
TEST(TerminalLocaleTest, TheCharacterSetOfTheLocaleTheEnvironmentNames) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      // clang-format off
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US", false},
      {nullptr, nullptr, "xx_NOWHERE.UTF-8", false},
      {nullptr, "C.UTF-8", "C", true},
      {nullptr, "C", "C.UTF-8", false},
      {"C.UTF-8", "C", "C", true},
      {"C", "C.UTF-8", "C.UTF-8", false},
      // clang-format on
  };
  for (const Case& c : cases) {
    ScopedVariable all("LC_ALL", c.lc_all);
    ScopedVariable ctype("LC_CTYPE", c.lc_ctype);
    ScopedVariable lang("LANG", c.lang);
    EXPECT_EQ(environment_is_utf8(), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " | " << (c.lc_ctype ? c.lc_ctype : "-") << " | "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace querno::platform
