#include "platform/short_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace querno::platform {
namespace {

struct ShortFormCase {
  std::string host_name;
  std::string expected;
};

TEST(ShortFormTest, FollowsTheCompletionRule) {
  const std::vector<ShortFormCase> cases = {
      {"readme.txt", "README.TXT"},
      {"README", "README"},
      {"abcdefghij", "ABCDEFGH.IJ"},      // the 9th character starts the extension
      {"abcdefghijklm", "ABCDEFGH.IJK"},  // ... which is cut to 3
      {"archive.text", "ARCHIVE.TEX"},    // extension cut to 3
      {"abcdefgh.ijkl", "ABCDEFGH.IJK"},
      {"readme.", "README"},           // an empty extension leaves no dot
      {"my file.zip", "MY FILE.ZIP"},  // a blank is an ordinary character
      {"caf\xc3\xa9", "CAF\xc3\xa9"},  // bytes above 127 unchanged
      {".", "."},
      {"..", ".."},
      {"a.b.c", ""},           // second extension dot
      {"my archive.zip", ""},  // the 9th character moved, then a dot
      {".profile", ""},        // a dot component followed by more
      {"...", ""},
      {"", ""},
      {"a+b", ""},
      {"a,b", ""},
      {"a;b", ""},
      {"a=b", ""},
      {"a[b]", ""},
      {"a|b", ""},
      {"a\"b", ""},
      {"a:b", ""},
      {"a<b", ""},
      {"a*b", ""},
      {"a?b", ""},
      {"a\\b", ""},
      {"tab\there", ""},
  };
  for (const ShortFormCase& c : cases) {
    EXPECT_EQ(short_form(c.host_name), c.expected) << "host name \"" << c.host_name << "\"";
  }
}

TEST(ShortFormOfPathTest, CutsEveryNameAndDropsTheBlanksThatPadItsFields) {
  const std::vector<ShortFormCase> cases = {
      {"x.text", "X.TEX"},
      {"CMT.TXT ", "CMT.TXT"},  // a fourth extension character
      {"README ", "README"},    // a blank that pads the name
      {"my note.txt ", "MY NOTE.TXT"},
      {"A .TXT", "A.TXT"},
      {"abcdefghij", "ABCDEFGH.IJ"},
      {"c:\\longdirectory\\Notes.Text", "c:\\LONGDIRE.CTO\\NOTES.TEX"},
      {"..\\sub/./x.text", "..\\SUB/./X.TEX"},
      {"\\", "\\"},
      {"a.b.c", ""},  // no 8.3 form
      {" ", ""},
  };
  for (const ShortFormCase& c : cases) {
    EXPECT_EQ(short_form_of_path(c.host_name), c.expected) << "path \"" << c.host_name << "\"";
  }
}

struct FindCase {
  std::vector<std::string> names;
  std::string component;
  std::size_t expected;
};

TEST(FindHostNameTest, ExactThenCaseInsensitiveThenShortForm) {
  const std::vector<FindCase> cases = {
      {{"README.TXT", "readme.txt"}, "readme.txt", 1},
      {{"README.TXT", "readme.txt"}, "README.TXT", 0},
      // No exact match: the first in byte order ('R' sorts before 'r').
      {{"readme.TXT", "Readme.txt"}, "README.TXT", 1},
      {{"zz", "abcdefghij"}, "ABCDEFGH.IJ", 1},
      // A name equal ignoring case wins over an 8.3 form.
      {{"ABCDEFGHIJ", "abcdefgh.ij"}, "ABCDEFGH.IJ", 1},
      {{"My Archive.zip"}, "MY ARCHIVE.ZIP", 0},
      {{"a.b.c"}, "A.B", kNoMatch},
      {{"readme.txt"}, "README.TX", kNoMatch},
      {{}, "X", kNoMatch},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(find_host_name(c.component, c.names), c.expected) << c.component;
  }
}

// Names whose 8.3 form is DIR.DAT without being that name.
const std::vector<std::string> kLookAlikes = {"dir .dat", "dir.dat ", "DIR.DATA", "dir.dat-2025",
                                              "dir.data", "dir.dat~", "Dir.Datum"};

TEST(FindWholeNameTest, NeverThroughTheShortFormOfALongerName) {
  std::vector<std::string> names = kLookAlikes;
  EXPECT_EQ(find_whole_name("dir.dat", names), kNoMatch);
  EXPECT_EQ(find_whole_name("DIR.DAT", names), kNoMatch);
  names.push_back("Dir.Dat");
  EXPECT_EQ(find_whole_name("dir.dat", names), names.size() - 1);
  EXPECT_EQ(find_whole_name("DIR.DATUM", names), 6u);
  EXPECT_EQ(find_whole_name("DIR.DATA", names), kAmbiguous);  // "DIR.DATA", "dir.data"
  // Two names that differ only in case: neither is the one meant, not even
  // the one spelled exactly so.
  names.push_back("dir.dat");
  EXPECT_EQ(find_whole_name("dir.dat", names), kAmbiguous);
  EXPECT_EQ(find_whole_name("x", {}), kNoMatch);
}

// The fields as complete_path builds them: wildcards kept in their field,
// the dot of an empty extension written, the same refusals as short_form's.
TEST(ShortNameFieldsTest, WildcardsStandInTheirFieldOnlyWhenAllowed) {
  struct Case {
    std::string name;
    std::string written;  // "" when a character is refused
  };
  const std::vector<Case> cases = {
      {"*.zip", "*.ZIP"},     {"data?.t*", "DATA?.T*"}, {"abcdefghi*", "ABCDEFGH.I*"},
      {"readme.", "README."}, {"x.text", "X.TEX"},      {"a.b.c", ""},
      {"bad|name", ""},       {".hidden", ""},          {"sp ace", "SP ACE"},
  };
  for (const Case& c : cases) {
    ShortNameFields fields(ShortNameFields::Wildcards::kAllowed);
    bool taken = true;
    for (char each : c.name) taken = taken && fields.add(each);
    EXPECT_EQ(taken ? fields.written() : "", c.written) << c.name;
    if (taken) {
      EXPECT_EQ(fields.written_length(), c.written.size()) << c.name;
    }
  }
  ShortNameFields refusing(ShortNameFields::Wildcards::kRefused);
  EXPECT_TRUE(refusing.add('a'));
  EXPECT_FALSE(refusing.add('*'));
  EXPECT_FALSE(refusing.add('?'));
  EXPECT_EQ(refusing.written(), "A");
}

}  // namespace
}  // namespace querno::platform
