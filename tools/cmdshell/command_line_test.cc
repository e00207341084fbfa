/*
 * Runs parse_command_line over two tables, one of lines it must accept and one of lines it must
 * refuse. Accepted lines are compared word by word and redirection by redirection; refused ones
 * must give a telling message and an otherwise empty result. A new case is one more row in the
 * matching table.
 */
#include "tools/cmdshell/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace querno::cmdshell {
namespace {

using ::testing::HasSubstr;

// The defaults let a row stop after its last interesting field. An absent input or output means
// that the parser must report none, not that the field goes unchecked.
struct LineCase {
  std::string text;
  std::vector<std::string> words = {};
  std::optional<std::string> input = std::nullopt;
  std::optional<std::string> output = std::nullopt;
  // Compared only when the row expects an output.
  bool append = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. It makes a failing parameter show as its command line.
void PrintTo(const LineCase& c, std::ostream* out) { *out << "\"" << c.text << "\""; }

class ParseLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLineTest, SplitsWordsAndKeepsTheLastRedirections) {
  const LineCase& c = GetParam();
  const ParsedCommandLine parsed = parse_command_line(c.text);
  // Stops here on a refusal, since the parsed line is then empty and the later comparisons would
  // only add noise.
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.line.words, c.words);
  // Has to be an ASSERT: the dereference below needs both sides to hold a value.
  ASSERT_EQ(parsed.line.input.has_value(), c.input.has_value());
  if (c.input) {
    EXPECT_EQ(parsed.line.input->name, *c.input);
    EXPECT_FALSE(parsed.line.input->append);
  }
  ASSERT_EQ(parsed.line.output.has_value(), c.output.has_value());
  if (c.output) {
    EXPECT_EQ(parsed.line.output->name, *c.output);
    EXPECT_EQ(parsed.line.output->append, c.append);
  }
}

// In "x>a<b" the word x ends at ">", the name a ends at "<", and b becomes the input, all without
// blanks. Quotes do not split a word: a"b c"d gives the single word "ab cd". The doubled
// backslashes are C++ escapes; the parser itself takes a backslash literally.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLineTest,
    ::testing::Values(
        // The three commands of the batch.
        LineCase{"dir *.zip /a-d /b >dir.dat", {"dir", "*.zip", "/a-d", "/b"}, {}, "dir.dat"},
        LineCase{
            "dir *.zip /a-d /b /S>dir.dat", {"dir", "*.zip", "/a-d", "/b", "/S"}, {}, "dir.dat"},
        LineCase{"type CMT.TXT", {"type", "CMT.TXT"}},
        LineCase{"type C:\\NOTES\\CMT.TXT ", {"type", "C:\\NOTES\\CMT.TXT"}},
        LineCase{
            "pkzip -k -z A.ZIP <CMT.TXT >nul", {"pkzip", "-k", "-z", "A.ZIP"}, "CMT.TXT", "nul"},
        LineCase{"pkzip -k -z  <CMT.TXT  >nul", {"pkzip", "-k", "-z"}, "CMT.TXT", "nul"},
        // Names end at a blank, a TAB or the next operator; blanks after the
        // operator are skipped.
        LineCase{"x>a<b", {"x"}, "b", "a"}, LineCase{"x > a\t< b", {"x"}, "b", "a"},
        LineCase{"x >>a", {"x"}, {}, "a", true},
        // Only the last redirection of each direction counts.
        LineCase{"x >first >second", {"x"}, {}, "second"}, LineCase{"x >a>b", {"x"}, {}, "b"},
        LineCase{"x >>a >b", {"x"}, {}, "b", false}, LineCase{"x >a >>b", {"x"}, {}, "b", true},
        LineCase{"x <one <two", {"x"}, "two"},
        LineCase{"pkzip -k -z x >victim.zip <CMT.TXT >nul",
                 {"pkzip", "-k", "-z", "x"},
                 "CMT.TXT",
                 "nul"},
        // Quotes group and are removed; operators inside them are plain.
        LineCase{"x \"a b\" c", {"x", "a b", "c"}}, LineCase{"x a\"b c\"d", {"x", "ab cd"}},
        LineCase{"x \"\" y", {"x", "", "y"}}, LineCase{"x \"a|b&c<d>e\"", {"x", "a|b&c<d>e"}},
        LineCase{"x >\"my file\"", {"x"}, {}, "my file"},
        LineCase{"x \"unclosed rest", {"x", "unclosed rest"}},
        LineCase{"x\ty\t\tz", {"x", "y", "z"}},
        LineCase{"semi;colon -dash", {"semi;colon", "-dash"}}, LineCase{"", {}},
        LineCase{">only", {}, {}, "only"}));

struct RefusedCase {
  std::string text;
  std::string message_part;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << "\"" << c.text << "\""; }

class RefusedLineTest : public ::testing::TestWithParam<RefusedCase> {};

// In "dir | more" the word dir has already been read when the operator is met, so the empty checks
// prove that partial results are thrown away.
TEST_P(RefusedLineTest, GivesAMessageAndNoCommand) {
  const ParsedCommandLine parsed = parse_command_line(GetParam().text);
  EXPECT_THAT(parsed.error, HasSubstr(GetParam().message_part));
  EXPECT_TRUE(parsed.line.words.empty());
  EXPECT_FALSE(parsed.line.input.has_value());
  EXPECT_FALSE(parsed.line.output.has_value());
}

// The expected part tells which rule refused the line. In "x >>>a" the first two characters form
// the append operator and the third stands where a name should begin, so the name is missing. "x
// >|y" fails the same way, before "|" is looked at as an operator, whereas "x >a|b" has its name
// and is refused for the "|".
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    ::testing::Values(RefusedCase{"dir | more", "|"}, RefusedCase{"dir|more", "|"},
                      RefusedCase{"dir & del x", "&"},
                      RefusedCase{"pkzip -k -z a|b.zip <C >nul", "|"},
                      RefusedCase{"pkzip -k -z a&b.zip <C >nul", "&"}, RefusedCase{"x >a|b", "|"},
                      RefusedCase{"x \"q\"|y", "|"}, RefusedCase{"dir >", "no file name"},
                      RefusedCase{"dir >  ", "no file name"}, RefusedCase{"dir >>", "no file name"},
                      RefusedCase{"dir > <x", "no file name"},
                      RefusedCase{"x >>>a", "no file name"}, RefusedCase{"x <<a", "no file name"},
                      RefusedCase{"x >|y", "no file name"}));

}  // namespace
}  // namespace querno::cmdshell
