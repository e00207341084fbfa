/*
 * Checks that case folding touches the 26 ASCII letters alone, both when a name is upper-cased and
 * when two names are compared.
 */
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

namespace querno::platform {
namespace {

TEST(AsciiCaseTest, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(ascii_upper("readme.txt"), "README.TXT");
  EXPECT_EQ(ascii_upper("a-z{`@[}"), "A-Z{`@[}");
  EXPECT_EQ(ascii_upper("caf\xc3\xa9"), "CAF\xc3\xa9");  // bytes above 127 stay
  static_assert(ascii_upper('q') == 'Q' && ascii_upper('Q') == 'Q' && ascii_upper('1') == '1');
}

TEST(EqualIgnoringCaseTest, OnlyAsciiLettersFold) {
  EXPECT_TRUE(equal_ignoring_case("Read Me.TXT", "rEAD mE.txt"));
  EXPECT_FALSE(equal_ignoring_case("a", "ab"));
  EXPECT_FALSE(equal_ignoring_case("\xc3\xa9", "\xc3\x89"));  // é and É differ
  // These two differ by 32, as "A" and "a" do, yet neither is a letter.
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
}

}  // namespace
}  // namespace querno::platform
