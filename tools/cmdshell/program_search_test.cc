/*
 * Runs the search against a made-up set of program paths, so no real file matters. Each case
 * checks the path returned and also the candidates tried on the way; the rule for telling paths
 * from bare names has its own test.
 */
#include "tools/cmdshell/program_search.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace querno::cmdshell {
namespace {

struct SearchCase {
  std::string name;
  std::string path_variable;
  std::set<std::string> programs;  // the host paths that are programs
  std::string expected;
};

void PrintTo(const SearchCase& c, std::ostream* out) {
  *out << c.name << " PATH=" << c.path_variable;
}

class SearchProgramTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchProgramTest, OwnDirectoryFirstThenAbsolutePathEntries) {
  const SearchCase& c = GetParam();
  std::vector<std::string> asked;
  const auto is_program = [&](const std::string& path) {
    // Recorded before the answer is known, so rejected candidates are kept as well.
    asked.push_back(path);
    return c.programs.count(path) != 0;
  };
  EXPECT_EQ(search_program(c.name, "/opt/q/bin", c.path_variable, is_program), c.expected);
  // The result alone would not reveal a relative candidate that was tried and turned down.
  for (const std::string& path : asked) EXPECT_EQ(path.front(), '/') << "asked about " << path;
}

// In the second row the set sorts "/bin/pkzip" first, but the PATH order must decide. The last two
// rows list "/usr/bin/" and "/usr/.." as programs, so they would be found if the names "" and ".."
// were not refused beforehand.
INSTANTIATE_TEST_SUITE_P(
    Searches, SearchProgramTest,
    ::testing::Values(
        SearchCase{"pkzip", "/usr/bin", {"/opt/q/bin/pkzip", "/usr/bin/pkzip"}, "/opt/q/bin/pkzip"},
        SearchCase{"pkzip", "/usr/bin:/bin", {"/bin/pkzip", "/usr/bin/pkzip"}, "/usr/bin/pkzip"},
        SearchCase{"pkzip", "/usr/bin/:/bin", {"/usr/bin/pkzip"}, "/usr/bin/pkzip"},
        // Empty and relative entries stand for the current directory, or a
        // directory below it: never searched.
        SearchCase{"pkzip",
                   ":.:bin:./x::/usr/bin",
                   {"pkzip", "./pkzip", "/usr/bin/pkzip"},
                   "/usr/bin/pkzip"},
        SearchCase{"pkzip", "", {"pkzip", "./pkzip"}, ""}, SearchCase{"pkzip", "/usr/bin", {}, ""},
        SearchCase{"", "/usr/bin", {"/usr/bin/"}, ""}, SearchCase{"..", "/usr", {"/usr/.."}, ""}));

TEST(NamesAPathTest, SlashOrBackslash) {
  EXPECT_TRUE(names_a_path("bin/pkzip"));
  EXPECT_TRUE(names_a_path("C:\\TOOLS\\PKZIP"));
  EXPECT_TRUE(names_a_path("./pkzip"));
  EXPECT_FALSE(names_a_path("pkzip"));
  // A drive letter without a separator still counts as a bare name.
  EXPECT_FALSE(names_a_path("c:pkzip"));
}

}  // namespace
}  // namespace querno::cmdshell
