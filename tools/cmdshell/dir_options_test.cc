/*
 * Checks parse_dir_options on its own, without running cmdshell. One table of accepted arguments
 * goes through a parameterized test that compares the pattern and the three flags; a second table
 * pairs refused arguments with a part of the expected message.
 */
#include "tools/cmdshell/dir_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace querno::cmdshell {
namespace {

struct OptionsCase {
  std::vector<std::string> arguments;
  std::string pattern;
  bool files_only;
  bool bare;
  bool recursive;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the arguments of a
// failing case instead of the struct's raw bytes.
void PrintTo(const OptionsCase& c, std::ostream* out) {
  for (const std::string& argument : c.arguments) *out << argument << " ";
}

class DirOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(DirOptionsTest, ReadsPatternAndSwitches) {
  const OptionsCase& c = GetParam();
  const ParsedDirOptions parsed = parse_dir_options(c.arguments);
  // Stops here on a refusal, since the options would then be incomplete and the comparisons below
  // meaningless.
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.pattern, c.pattern);
  EXPECT_EQ(parsed.options.files_only, c.files_only);
  EXPECT_EQ(parsed.options.bare, c.bare);
  EXPECT_EQ(parsed.options.recursive, c.recursive);
}

// The glued "*.zip/a-d/b" must read the same as three separate words, and /S given twice the same
// as once.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DirOptionsTest,
    ::testing::Values(OptionsCase{{}, "*", false, false, false},
                      OptionsCase{{"*.zip", "/a-d", "/b"}, "*.zip", true, true, false},
                      OptionsCase{{"*.zip", "/A-D", "/B", "/S"}, "*.zip", true, true, true},
                      OptionsCase{{"*.zip", "/a-d", "/b", "/s"}, "*.zip", true, true, true},
                      OptionsCase{{"/b/s", "*.zip"}, "*.zip", false, true, true},
                      OptionsCase{{"*.zip/a-d/b"}, "*.zip", true, true, false},
                      OptionsCase{{"/A:-D"}, "*", true, false, false},
                      OptionsCase{{"/S", "/S"}, "*", false, false, true}));

TEST(DirOptionsRefusalTest, NamesWhatIsWrong) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"/x"}, "invalid switch - /x"},   {{"/b/"}, "invalid switch - /"},
      {{"/a"}, "invalid switch - /a"},   {{"*.zip", "*.arc"}, "too many parameters - *.arc"},
      {{"sub\\*.zip"}, "not supported"},
  };
  for (const auto& [arguments, message] : cases) {
    EXPECT_THAT(parse_dir_options(arguments).error, ::testing::HasSubstr(message)) << message;
  }
}

}  // namespace
}  // namespace querno::cmdshell
