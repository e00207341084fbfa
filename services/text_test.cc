/*
 * Checks slicing, upper-casing, equality and the error code at the limits of Text. The failing
 * calls run inside lambdas, so that code_raised_by can report the code each one raises.
 */
#include "services/text.h"

#include <gtest/gtest.h>

#include <string>

#include "services/error_code.h"
#include "services/testing/raised_code.h"

namespace querno {
namespace {

TEST(TextTest, FirstAndLastClampToTheText) {
  Text text("CMT.TXT/S");
  EXPECT_EQ(text.last(2), Text("/S"));
  EXPECT_EQ(text.first(7), Text("CMT.TXT"));
  EXPECT_EQ(Text("S").last(2), Text("S"));
  EXPECT_EQ(text.first(0), Text(""));
  EXPECT_EQ(text.first(100), text);
}

TEST(TextTest, UpperChangesOnlyAsciiLetters) {
  EXPECT_EQ(Text("a\xe4z/s\t1").upper(), Text("A\xe4Z/S\t1"));
}

TEST(TextTest, EqualityIsLengthAndBytes) {
  // The length is given because a plain literal would end at its NUL byte.
  EXPECT_EQ(Text(std::string_view("A\0B", 3)), Text(std::string_view("A\0B", 3)));
  EXPECT_FALSE(Text("A") == Text("A "));
}

TEST(TextTest, LimitsRaiseIllegalFunctionCall) {
  std::string longest(Text::kMaxLength, 'x');
  Text full(longest);
  // 32,767 bytes are accepted above; one more, 32,768, must raise, by joining or by construction.
  EXPECT_EQ(code_raised_by([&] { (void)(full + Text("y")); }), codes::kIllegalFunctionCall);
  EXPECT_EQ(code_raised_by([&] { (void)Text(longest + "y"); }), codes::kIllegalFunctionCall);
  EXPECT_EQ(code_raised_by([&] { (void)full.first(-1); }), codes::kIllegalFunctionCall);
  EXPECT_EQ(code_raised_by([&] { (void)full.last(-1); }), codes::kIllegalFunctionCall);
  EXPECT_EQ((full.first(10) + Text("y")).length(), 11u);
}

}  // namespace
}  // namespace querno
