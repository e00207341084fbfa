// "dir" end to end: the built cmdshell run in temporary directories.
#include "platform/interpreter_status.h"
#include "tests/e2e/cmdshell_runs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>

namespace querno::cmdshell {
namespace {

using ::testing::HasSubstr;
using testing::read_file;
using testing::run_cmdshell;
using testing::RunOptions;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class DirTest : public ::testing::Test {
 protected:
  // Runs in tree_, so a relative ">dir.dat" lands where listing() reads it.
  testing::RunResult run(const std::string& text) {
    RunOptions options;
    options.directory = tree_.path();
    return run_cmdshell(text, options);
  }
  std::string listing() { return read_file(tree_.file("dir.dat")); }

  TempDir tree_;
};

// One directory with the kinds of entry that a pattern meets.
class FlatDirTest : public DirTest {
 protected:
  // The names differ in case, in a leading dot and in what follows ".zip"; the other entries match
  // the pattern but are a directory, links to a file, to nothing and to a directory, and a pipe.
  void SetUp() override {
    for (const char* name :
         {"foo.zip", "FOO.ZIP", "b.Zip", "foo.zip.bak", ".hidden.zip", "x.txt"}) {
      write_file(tree_.file(name), "data");
    }
    fs::create_directory(tree_.file("sub.zip"));
    fs::create_symlink("foo.zip", tree_.file("link.zip"));
    fs::create_symlink("nowhere", tree_.file("broken.zip"));
    fs::create_directory_symlink("sub.zip", tree_.file("dlink.zip"));
    ASSERT_EQ(mkfifo(tree_.file("pipe.zip").c_str(), 0600), 0);
  }
};

TEST_F(FlatDirTest, ListsMatchingFilesInByteOrderWithEverySpellingOfTheSwitches) {
  // Byte order puts "." (0x2E) before "F" (0x46), "b" (0x62) and "f" (0x66). The link to a file
  // counts as a file; the broken link, the pipe and the link to a directory do not appear.
  const std::string expected = ".hidden.zip\r\nFOO.ZIP\r\nb.Zip\r\nfoo.zip\r\nlink.zip\r\n";
  // Switches may touch the pattern, each other or the arrow, come before the pattern, and be
  // written with a colon, in either case.
  for (const char* command :
       {"dir *.zip /a-d /b >dir.dat", "dir *.ZIP /B /A-D >dir.dat", "dir *.zip /b/a-d>dir.dat",
        "dir *.zip/A-D/B>dir.dat", "DIR /a:-d *.zip /b > dir.dat"}) {
    const testing::RunResult result = run(command);
    EXPECT_EQ(result.status, 0) << command << ": " << result.err;
    EXPECT_EQ(result.out, "") << command;
    EXPECT_EQ(listing(), expected) << command;
  }
}

TEST_F(FlatDirTest, WithoutFilesOnlyListsDirectoriesButNoHiddenEntries) {
  const testing::RunResult result = run("dir *.zip /b >dir.dat");
  EXPECT_EQ(result.status, 0) << result.err;
  // Against the listing with /a-d, sub.zip and dlink.zip come in and .hidden.zip drops out. The
  // broken link and the pipe are missing from both.
  EXPECT_EQ(listing(), "FOO.ZIP\r\nb.Zip\r\ndlink.zip\r\nfoo.zip\r\nlink.zip\r\nsub.zip\r\n");
}

TEST_F(FlatDirTest, PlainListingNamesTheDirectoryAndTheEntries) {
  const testing::RunResult result = run("dir *.zip");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr(" Directory of C:\\"));
  // The temporary directory's own host name must end the heading, followed by a backslash.
  EXPECT_THAT(result.out, HasSubstr(fs::path(tree_.path()).filename().string() + "\\\n"));
  EXPECT_THAT(result.out, HasSubstr("foo.zip\n"));
  EXPECT_THAT(result.out, HasSubstr("<DIR>  sub.zip\n"));
  // The pattern has to match to the end of the name, not just a part of it.
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("foo.zip.bak")));
}

TEST_F(DirTest, RecursiveListingGoesDepthFirstAndNeverThroughSymbolicLinks) {
  fs::create_directories(tree_.file("sub/deep"));
  fs::create_directories(tree_.file("Sub2/.hidden"));
  fs::create_directories(tree_.file("empty"));
  for (const char* name :
       {"a.zip", "sub/b.zip", "sub/x.txt", "sub/deep/c.ZIP", "Sub2/d.zip", "Sub2/.hidden/e.zip"}) {
    write_file(tree_.file(name), "data");
  }
  // From sub/deep this leads back to the top of the tree, so a walk that followed it would go
  // round in a circle, as it would through "self" below. "link" would list the archives of sub a
  // second time.
  fs::create_directory_symlink("../..", tree_.file("sub/deep/loop"));
  fs::create_directory_symlink(".", tree_.file("self"));
  fs::create_directory_symlink("sub", tree_.file("link"));

  const testing::RunResult recursive = run("dir *.zip /a-d /b /S>dir.dat");
  EXPECT_EQ(recursive.status, 0) << recursive.err;
  EXPECT_EQ(recursive.err, "");
  // A directory's own files come before its subdirectories: Sub2\d.zip precedes Sub2\.hidden\e.zip
  // although "." sorts before "d". Among directories byte order holds, so "Sub2" (S is 0x53)
  // precedes "sub" (s is 0x73). The hidden directory is entered too.
  EXPECT_EQ(listing(),
            "a.zip\r\nSub2\\d.zip\r\nSub2\\.hidden\\e.zip\r\nsub\\b.zip\r\nsub\\deep\\c.ZIP\r\n");

  const testing::RunResult flat = run("dir *.zip /a-d /b >dir.dat");
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(listing(), "a.zip\r\n");
}

TEST_F(DirTest, ReplacesAnEarlierListingAndFindsNothingInAnEmptyDirectory) {
  // The old content is longer than the new, so any of it left behind would show in the listing.
  write_file(tree_.file("dir.dat"), std::string(1000, 'x') + "\r\nold.zip\r\n");
  const testing::RunResult result = run("dir *.zip /a-d /b >dir.dat");
  // Finding nothing has a status of its own, yet the output file is still replaced, by an empty
  // one.
  EXPECT_EQ(result.status, platform::interpreter_status::kNothingFound);
  EXPECT_THAT(result.err, HasSubstr("File not found"));
  EXPECT_EQ(listing(), "");
}

// A listing empty only because its one archive could not be listed left
// something out: it is not one that found nothing.
TEST_F(DirTest, AListingThatLeftItsOnlyNameOutIsIncompleteNotEmpty) {
  write_file(tree_.file("q\"uote.zip"), "");
  const testing::RunResult result = run("dir *.zip /a-d /b >dir.dat");
  EXPECT_EQ(result.status, platform::interpreter_status::kIncomplete);
  // The whole of standard error is compared, so the warning must be the only message.
  EXPECT_EQ(result.err, "cmdshell: dir: left out a name that a listing cannot hold: q\"uote.zip\n");
  EXPECT_EQ(listing(), "");
}

TEST_F(DirTest, AppendsWithTwoArrows) {
  write_file(tree_.file("a.zip"), "");
  write_file(tree_.file("dir.dat"), "old\r\n");
  EXPECT_EQ(run("dir *.zip /a-d /b >>dir.dat").status, 0);
  EXPECT_EQ(listing(), "old\r\na.zip\r\n");
}

TEST_F(DirTest, RefusesBadArgumentsAndWritesNothing) {
  write_file(tree_.file("a.zip"), "");
  // In turn: an unknown switch, a second pattern, /a without an attribute, and a pattern with a
  // directory in it.
  for (const char* command : {"dir /x", "dir *.zip *.arc", "dir /a", "dir sub\\*.zip"}) {
    const testing::RunResult result = run(command);
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_THAT(result.err, HasSubstr("dir: ")) << command;
    EXPECT_EQ(result.out, "") << command;
  }
}

}  // namespace
}  // namespace querno::cmdshell
