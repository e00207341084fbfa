/*
 * Runs a table of settings through the decision that takes them as arguments, so no case depends
 * on the environment of the test process.
 */
#include "platform/terminal_locale.h"

#include <gtest/gtest.h>

namespace querno::platform {
namespace {

TEST(TerminalLocaleTest, Utf8UnlessTheLocaleNamesAnotherCharacterSet) {
  // The last three rows set two variables that disagree, so a wrong order of precedence would flip
  // the expected result.
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {"", "", "", true},
      {"", "", "C", true},
      {"", "", "POSIX", true},
      {"", "", "en_US.UTF-8", true},
      {"", "", "de_DE.utf8@euro", true},
      {"", "", "C.UTF-8", true},
      {"", "", "en_US", true},
      {"", "", "de_DE.ISO-8859-1", false},
      {"", "", "ru_RU.KOI8-R", false},
      {"", "en_US.ISO-8859-15@euro", "en_US.UTF-8", false},
      {"C.UTF-8", "en_US.ISO-8859-1", "", true},
      {"fr_FR.ISO-8859-1", "", "fr_FR.UTF-8", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locale_is_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << c.lc_all << " | " << c.lc_ctype << " | " << c.lang;
  }
}

}  // namespace
}  // namespace querno::platform
