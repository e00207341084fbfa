/*
 * Feeds a table of patterns and names to matches_pattern, one test for each row. A row holds the
 * expected answer, so a new rule needs a new row and no new test code.
 */
#include "tools/cmdshell/name_pattern.h"

#include <gtest/gtest.h>
#include <string>

namespace querno::cmdshell {
namespace {

struct PatternCase {
  std::string pattern;
  std::string name;
  bool matches;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// PatternCase; otherwise a failure would show the row as raw bytes.
void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.pattern << " ~ " << c.name; }

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, MatchesHostNames) {
  EXPECT_EQ(matches_pattern(GetParam().pattern, GetParam().name), GetParam().matches);
}

// Near misses mark the limits: "*.zip" accepts ".zip", as the star may take nothing, but not
// "zip", which lacks the dot. 0xe9 and 0xc9 differ by 32, as ASCII letter cases do, yet must not
// match.
INSTANTIATE_TEST_SUITE_P(
    Names, PatternTest,
    ::testing::Values(PatternCase{"*.zip", "foo.zip", true}, PatternCase{"*.zip", "FOO.ZIP", true},
                      PatternCase{"*.ZIP", "b.Zip", true},
                      PatternCase{"*.zip", "foo.zip.bak", false},
                      PatternCase{"*.zip", "foo.zipx", false}, PatternCase{"*.zip", "zip", false},
                      PatternCase{"*.zip", ".zip", true}, PatternCase{"*.zip", "a.b.zip", true},
                      PatternCase{"*.zip", "my archive.zip", true},
                      PatternCase{"*.zip", "\xff\xfe.zip", true},
                      PatternCase{"*.zip", "dir.dat", false}, PatternCase{"a?c", "abc", true},
                      PatternCase{"a?c", "ac", false}, PatternCase{"a*b*c", "aXbYbZc", true},
                      PatternCase{"a*b*c", "aXbYbZ", false}, PatternCase{"*", "anything", true},
                      PatternCase{"*.*", "README", true}, PatternCase{"*.*", "a.b", true},
                      PatternCase{"read.*", "read", true}, PatternCase{"read.*", "reader", false},
                      PatternCase{"\xe9*", "\xc9x", false}, PatternCase{"x", "X", true}));

}  // namespace
}  // namespace querno::cmdshell
