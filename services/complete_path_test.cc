#include "services/complete_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/testing/host_files_fake.h"
#include "services/error_code.h"

namespace querno {
namespace {

using platform::FakeHostFiles;

struct CompletionCase {
  std::string name;
  std::string path;  // the completed path, when no code is expected
  std::string name_part;
  ErrorCode code = 0;  // the code raised, or 0
};

// Drive C's current directory is \WORK.
class CompletePathTest : public ::testing::Test {
 protected:
  void SetUp() override { host_.set_current_directory("C:\\WORK"); }

  void check(const std::vector<CompletionCase>& cases) {
    for (const CompletionCase& c : cases) {
      SCOPED_TRACE("name \"" + c.name + "\"");
      try {
        CompletedPath completed = complete_path(c.name, host_);
        EXPECT_EQ(c.code, 0) << "completed to " << completed.path;
        EXPECT_EQ(completed.path, c.path);
        EXPECT_EQ(completed.name_part, c.name_part);
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, c.code);
      }
    }
  }

  FakeHostFiles host_;
};

TEST_F(CompletePathTest, CompletesFromTheCurrentDirectoryOrTheRoot) {
  check({
      {"dir.dat", "C:\\WORK\\DIR.DAT", "DIR.DAT"},
      {"readme.txt", "C:\\WORK\\README.TXT", "README.TXT"},
      {"", "C:\\WORK\\", ""},
      {"C:", "C:\\WORK\\", ""},
      {"c:cmt.txt", "C:\\WORK\\CMT.TXT", "CMT.TXT"},
      {"\\", "C:\\", ""},
      {"C:\\", "C:\\", ""},
      {"C:\\ZIP\\COMMENT.TXT", "C:\\ZIP\\COMMENT.TXT", "COMMENT.TXT"},
      {"/zip/comment.txt", "C:/ZIP/COMMENT.TXT", "COMMENT.TXT"},  // separators as written
      {"sub/x", "C:\\WORK\\SUB/X", "X"},
      {"*.zip", "C:\\WORK\\*.ZIP", "*.ZIP"},
      {"a?c*", "C:\\WORK\\A?C*", "A?C*"},
      {"my file", "C:\\WORK\\MY FILE", "MY FILE"},  // a blank is ordinary
      {"\x81\xe9.txt", "C:\\WORK\\\x81\xe9.TXT", "\x81\xe9.TXT"},
  });
}

TEST_F(CompletePathTest, AppliesDotComponents) {
  check({
      {".", "C:\\WORK\\", ""},
      {"..", "C:\\", ""},
      {".\\x", "C:\\WORK\\X", "X"},
      {"..\\x", "C:\\X", "X"},
      {"sub\\..\\..\\x", "C:\\X", "X"},
      {"sub\\.", "C:\\WORK\\SUB\\", ""},
      {"sub\\..", "C:\\WORK\\", ""},
      {"C:\\..", "", "", codes::kBadFileName},  // a root followed by ".."
      {"..\\..", "", "", codes::kBadFileName},
      {"...", "", "", codes::kBadFileName},  // three dots
      {".a", "", "", codes::kBadFileName},   // a dot followed by a letter
      {"..*", "", "", codes::kBadFileName},
  });
}

TEST_F(CompletePathTest, CutsNamesToEightThree) {
  check({
      {"X.TEXT", "C:\\WORK\\X.TEX", "X.TEX"},
      {"ABCDEFGHIJ", "C:\\WORK\\ABCDEFGH.IJ", "ABCDEFGH.IJ"},
      {"abcdefghijklmn", "C:\\WORK\\ABCDEFGH.IJK", "ABCDEFGH.IJK"},
      {"ABCDEFGH*", "C:\\WORK\\ABCDEFGH.*", "ABCDEFGH.*"},
      {"X.TXT ", "C:\\WORK\\X.TXT", "X.TXT"},       // the blank is a 4th extension character
      {"README ", "C:\\WORK\\README ", "README "},  // the blank stays
      {"longdirname\\x", "C:\\WORK\\LONGDIRN.AME\\X", "X"},
      {"ABCDEFGHIJ.TXT", "", "", codes::kBadFileName},
      {"ABCDEFGHI.TXT", "", "", codes::kBadFileName},
      {"A.B.C", "", "", codes::kBadFileName},
  });
}

TEST_F(CompletePathTest, RejectsCharactersDosNamesMayNotHold) {
  for (const std::string& bad : std::vector<std::string>{
           "A+B", "A\"B", "A,B", "A;B", "A<B", "A=B", "A>B", "A[B", "A]B", "A|B", "AB:C", ":",
           "A\tB", std::string("A\x01", 2), std::string("A\0B", 3)}) {
    check({{bad, "", "", codes::kBadFileName}});
  }
}

TEST_F(CompletePathTest, HoldsAtMost128Characters) {
  // "C:\WORK\" is 8 characters; 120 more make 128.
  std::string fits = std::string(8, 'A');
  for (int i = 0; i < 12; ++i) fits += "\\" + std::string(8, 'B');
  fits += "\\" + std::string(3, 'C');
  ASSERT_EQ(8 + fits.size(), 128u);
  EXPECT_EQ(complete_path(fits, host_).path.size(), 128u);
  check({{fits + "D", "", "", codes::kBadFileName}});
  check({{fits + ".", "", "", codes::kBadFileName}});
  // A ninth name character brings its dot along.
  std::string directories = std::string(8, 'A');
  for (int i = 0; i < 11; ++i) directories += "\\" + std::string(8, 'B');
  std::string name = std::string(8, 'D') + "E";
  EXPECT_EQ(complete_path(directories + "\\C\\" + name, host_).path.size(), 128u);
  check({{directories + "\\CC\\" + name, "", "", codes::kBadFileName}});
}

// A working directory deeper than a DOS one may be raises the limit by what it
// adds beyond 64 characters, so that the program's own "dir.dat" and short
// relative names still complete there.
TEST_F(CompletePathTest, ADeepWorkingDirectoryDoesNotMakeRelativeNamesTooLong) {
  std::string deep = "C:";
  for (int i = 0; i < 14; ++i) deep += "\\" + std::string(8, 'D');  // 126 characters below C:
  host_.set_current_directory(deep);
  CompletedPath listing = complete_path("dir.dat", host_);
  EXPECT_EQ(listing.path, deep + "\\DIR.DAT");
  EXPECT_EQ(listing.length_limit, 128u + (deep.size() + 1) - 67);
  std::string long_name = std::string(8, 'A');
  for (int i = 0; i < 5; ++i) long_name += "\\" + std::string(8, 'B');
  EXPECT_EQ(complete_path(long_name, host_).path.size(), deep.size() + 1 + long_name.size());
  // A name from the root keeps the plain limit.
  check({{"\\" + deep.substr(3) + "\\X", "", "", codes::kBadFileName}});
  // Within a DOS-sized current directory nothing changes.
  host_.set_current_directory("C:\\" + std::string(63, 'W').substr(0, 8));
  EXPECT_EQ(complete_path("x", host_).length_limit, 128u);
}

TEST_F(CompletePathTest, ADriveThatDoesNotExist) {
  check({
      {"D:X", "", "", codes::kDeviceUnavailable},
      {"D:", "", "", codes::kDeviceUnavailable},
      {"d:\\x", "D:\\X", "X"},  // from the root: no current directory needed
  });
}

TEST_F(CompletePathTest, ACurrentDirectoryThatCannotBeRead) {
  host_.fail(FakeHostFiles::Operation::kCurrentDirectory, "", ENOENT);
  check({{"x", "", "", codes::kDeviceUnavailable}, {"\\x", "C:\\X", "X"}});
}

TEST_F(CompletePathTest, TheRootAsCurrentDirectory) {
  host_.set_current_directory("C:\\");
  check({{"x", "C:\\X", "X"}, {"", "C:\\", ""}, {"..", "", "", codes::kBadFileName}});
  host_.set_current_directory("C:\\Home\\user");
  check({{"x", "C:\\HOME\\USER\\X", "X"}});
}

struct MatchCase {
  std::string pattern;
  std::string entry;
  bool matches;
};

TEST(Matches83Test, ComparesPaddedFields) {
  const std::vector<MatchCase> cases = {
      {"README.TXT", "README.TXT", true},
      {"README.TX", "README.TXT", false},
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*.ZIP", "A.ZIP", true},
      {"*.ZIP", "A.ZIPX", true},  // an entry as stored has 3; the pattern field decides
      {"*.ZIP", "A.ZI", false},
      {"*", "README", true},
      {"*", "README.TXT", false},  // no extension in the pattern: blanks
      {"R*.T?T", "README.TXT", true},
      {"R*ME.T?T", "ROME.TXT", true},  // after * the field is not compared
      {"???", "AB", true},             // ? matches the padding blank
      {"???", "ABCD", false},
      {"README ", "README", true},  // a blank at the end changes nothing
      {"X.TXT", "X.TXT", true},
      {"ABCDEFGH.IJ", "ABCDEFGH.IJ", true},
      {"", "A", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matches_8_3(c.pattern, c.entry), c.matches) << c.pattern << " / " << c.entry;
  }
}

}  // namespace
}  // namespace querno
