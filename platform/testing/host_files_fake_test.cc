/*
 * Builds a small tree of files in a fake host and checks what its lookup, listing, reading and
 * removal give back. The fixture's tree holds two names that differ only in case and a ten-letter
 * name with a derived 8.3 form, and the lookup tests turn on these. Results are judged by the
 * path, the errno value or the log of opened and removed files that the fake hands back. Failures
 * are injected by operation and path, and stay in force until they are cleared.
 */
#include "platform/testing/host_files_fake.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace querno::platform {
namespace {

using Operation = FakeHostFiles::Operation;

std::vector<std::string> short_names(const DirectoryListing& listing) {
  std::vector<std::string> names;
  for (const DosEntry& entry : listing.entries) names.push_back(entry.short_name);
  return names;
}

// Gathers the bytes read before the end or an error; `error` gets the result of the last read, so
// 0 means a plain end of file. The buffer of 3 makes even short contents take several reads:
// "comment", 7 bytes, needs at least three that bring data.
std::string read_all(HostFiles& host, int handle, int& error) {
  std::string data;
  char buffer[3];
  for (;;) {
    ReadResult result = host.read(handle, buffer, sizeof buffer);
    error = result.error;
    if (result.error != 0 || result.count == 0) return data;
    data.append(buffer, result.count);
  }
}

class FakeHostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of adding matters, as the listing test expects its entries by position. The
    // spellings vary on purpose: a path without a drive, with "work" in lower case or with forward
    // slashes must land in the same C:\WORK.
    fake_.add_file("C:\\WORK\\CMT.TXT", "comment");
    fake_.add_file("\\work\\readme.txt", "lower");
    fake_.add_file("\\WORK\\README.TXT", "upper");
    fake_.add_file("/WORK/abcdefghij", "long");
    fake_.add_directory("C:\\WORK\\SUBDIR");
    fake_.set_current_directory("C:\\WORK");
  }
  FakeHostFiles fake_;
};

TEST_F(FakeHostFilesTest, LooksUpByTheHostRules) {
  EXPECT_EQ(fake_.resolve_existing("readme.txt").path, "C:\\WORK\\readme.txt");
  // Neither name is spelled this way, so the case-blind match decides; it gives README.TXT
  // although readme.txt was added first.
  EXPECT_EQ(fake_.resolve_existing("Readme.Txt").path, "C:\\WORK\\README.TXT");
  // The 8.3 form of abcdefghij is its first eight letters, a dot and the remaining two, in upper
  // case.
  EXPECT_EQ(fake_.resolve_existing("ABCDEFGH.IJ").path, "C:\\WORK\\abcdefghij");
  EXPECT_EQ(fake_.resolve_existing("c:\\work\\subdir\\..\\cmt.txt").path, "C:\\WORK\\CMT.TXT");
  // An empty path means the current directory, which SetUp made C:\WORK.
  EXPECT_EQ(fake_.resolve_existing("").path, "C:\\WORK");
  EXPECT_EQ(fake_.resolve_existing("\\").path, "C:\\");
  EXPECT_EQ(fake_.resolve_for_create("SUBDIR\\new.zip").path, "C:\\WORK\\SUBDIR\\new.zip");
  // A file is created by its whole name, never through an 8.3 form, and not
  // where two names differ only in case.
  EXPECT_EQ(fake_.resolve_for_create("ABCDEFGH.IJ").path, "C:\\WORK\\ABCDEFGH.IJ");
  EXPECT_EQ(fake_.resolve_for_create("cmt.txt").path, "C:\\WORK\\CMT.TXT");
  // Even the exact spelling is refused here, because readme.txt stands beside it;
  // resolve_whole_names() below accepts the same argument.
  EXPECT_EQ(fake_.resolve_for_create("README.TXT").error, ENOTUNIQ);
  // A file written in place is found by its whole name only: the spelling
  // as written wins, a name in another case counts when it is alone.
  EXPECT_EQ(fake_.resolve_whole_names("\\work\\Cmt.Txt").path, "C:\\WORK\\CMT.TXT");
  EXPECT_EQ(fake_.resolve_whole_names("README.TXT").path, "C:\\WORK\\README.TXT");
  EXPECT_EQ(fake_.resolve_whole_names("Readme.txt").error, ENOTUNIQ);
  EXPECT_EQ(fake_.resolve_whole_names("ABCDEFGH.IJ").error, ENOENT);
  EXPECT_EQ(fake_.resolve_existing("D:\\X").error, ENODEV);
  // directory_missing tells a path whose parent cannot be reached from one where just the last
  // name is absent. It is also set when a file stands in a directory's place, though the error is
  // then ENOTDIR.
  HostPath missing = fake_.resolve_existing("\\NONE\\CMT.TXT");
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_TRUE(missing.directory_missing);
  HostPath through_file = fake_.resolve_existing("CMT.TXT\\X");
  EXPECT_EQ(through_file.error, ENOTDIR);
  EXPECT_TRUE(through_file.directory_missing);
  // The current directory comes without the drive and the leading backslash.
  EXPECT_EQ(fake_.current_directory().path, "WORK");
  EXPECT_EQ(fake_.current_directory('A').error, ENODEV);
}

// The written path of a name that exists as written is what the lookup
// finds; one that does not keeps its spelling.
TEST_F(FakeHostFilesTest, WritesThePathAsItStands) {
  for (const char* dos_path : {"readme.txt", "c:\\WORK\\SUBDIR\\..\\CMT.TXT", "SUBDIR"}) {
    EXPECT_EQ(fake_.written_path(dos_path).path, fake_.resolve_existing(dos_path).path);
  }
  // README.TXT would match in another case, yet the last name keeps the caller's spelling.
  EXPECT_EQ(fake_.written_path("Readme.Txt").path, "C:\\WORK\\Readme.Txt");
  // A trailing backslash leaves no last name to write.
  EXPECT_EQ(fake_.written_path("SUBDIR\\").error, EINVAL);
  EXPECT_EQ(fake_.written_path("D:X").error, ENODEV);
}

TEST_F(FakeHostFilesTest, ListsDotsThenTheOrderOfAdding) {
  // No attributes are passed here, so the hidden flag checked below comes from the leading dot.
  // The name has no short form and is still listed, with an empty short_name.
  fake_.add_file("C:\\WORK\\.hidden");
  fake_.add_file("C:\\WORK\\SYS.BIN", "", {.read_only = true, .system = true});
  DirectoryListing listing = fake_.list_directory("C:\\WORK\\");
  ASSERT_EQ(listing.error, 0);
  EXPECT_EQ(short_names(listing),
            (std::vector<std::string>{".", "..", "CMT.TXT", "README.TXT", "README.TXT",
                                      "ABCDEFGH.IJ", "SUBDIR", "", "SYS.BIN"}));
  EXPECT_TRUE(listing.entries[0].directory);
  EXPECT_TRUE(listing.entries[6].directory);
  EXPECT_TRUE(listing.entries[7].hidden);
  EXPECT_TRUE(listing.entries[8].read_only && listing.entries[8].system);
  EXPECT_EQ(listing.entries[2].host_path, "C:\\WORK\\CMT.TXT");
  // The root has no "." and ".." entries.
  EXPECT_EQ(short_names(fake_.list_directory("\\")), std::vector<std::string>{"WORK"});
  EXPECT_EQ(fake_.list_directory("CMT.TXT").error, ENOTDIR);
  EXPECT_TRUE(fake_.list_directory("GONE").directory_missing);
}

TEST_F(FakeHostFilesTest, ReadsRemovesAndRecords) {
  OpenedFile opened = fake_.open_for_reading("C:\\WORK\\CMT.TXT");
  ASSERT_EQ(opened.error, 0);
  EXPECT_EQ(fake_.open_handles(), 1u);
  int error = 0;
  EXPECT_EQ(read_all(fake_, opened.handle, error), "comment");
  EXPECT_EQ(fake_.close(opened.handle), 0);
  // A closed handle is no longer valid, so closing it again fails instead of lowering the count
  // twice.
  EXPECT_EQ(fake_.close(opened.handle), EBADF);
  EXPECT_EQ(fake_.open_handles(), 0u);
  EXPECT_EQ(fake_.remove("C:\\WORK\\CMT.TXT"), 0);
  EXPECT_EQ(fake_.remove("C:\\WORK\\CMT.TXT"), ENOENT);
  EXPECT_EQ(fake_.remove("C:\\WORK\\SUBDIR"), EISDIR);
  EXPECT_FALSE(fake_.exists("CMT.TXT"));
  EXPECT_EQ(fake_.opened(), std::vector<std::string>{"C:\\WORK\\CMT.TXT"});
  // Three removals were tried, and the log holds just the one that succeeded.
  EXPECT_EQ(fake_.removed(), std::vector<std::string>{"C:\\WORK\\CMT.TXT"});
  EXPECT_EQ(fake_.open_for_reading("C:\\WORK\\SUBDIR").error, EISDIR);
}

TEST_F(FakeHostFilesTest, OpensOnlyARegularFileWhereOneMustBeRegular) {
  // The system attribute makes the entry something other than a regular file, which the
  // regular-only open refuses with EINVAL.
  fake_.add_file("C:\\WORK\\PIPE", "", {.system = true});
  OpenedFile opened = fake_.open_regular_for_reading("C:\\WORK\\CMT.TXT");
  ASSERT_EQ(opened.error, 0);
  fake_.close(opened.handle);
  EXPECT_EQ(fake_.open_regular_for_reading("C:\\WORK\\PIPE").error, EINVAL);
  EXPECT_EQ(fake_.open_regular_for_reading("C:\\WORK\\SUBDIR").error, EISDIR);
  // An injected error comes before the check of the file's kind: the same call gave EINVAL a
  // moment ago.
  fake_.fail(Operation::kOpen, "C:\\WORK\\PIPE", EACCES);
  EXPECT_EQ(fake_.open_regular_for_reading("C:\\WORK\\PIPE").error, EACCES);
  EXPECT_EQ(fake_.open_handles(), 0u);
}

TEST_F(FakeHostFilesTest, InjectedFailures) {
  // The failure is set in lower case and hits the open of C:\WORK\CMT.TXT below.
  fake_.fail(Operation::kOpen, "c:\\work\\cmt.txt", EACCES);
  // The last argument is how much succeeds first: 4 bytes here, so "upper" yields "uppe" before
  // EIO, and 3 entries for the listing below.
  fake_.fail(Operation::kRead, "C:\\WORK\\README.TXT", EIO, 4);
  fake_.fail(Operation::kClose, "C:\\WORK\\README.TXT", EBUSY);
  fake_.fail(Operation::kList, "C:\\WORK", ENOMEDIUM, 3);
  // A failing directory also fails the paths that lead through it, as SUBDIR\X shows, but not its
  // neighbours.
  fake_.fail(Operation::kResolve, "C:\\WORK\\SUBDIR", EIO);
  fake_.fail(Operation::kRemove, "C:\\WORK\\readme.txt", EROFS);
  fake_.fail(Operation::kFreeSpace, "", EIO);
  EXPECT_EQ(fake_.open_for_reading("C:\\WORK\\CMT.TXT").error, EACCES);
  OpenedFile opened = fake_.open_for_reading("C:\\WORK\\README.TXT");
  int error = 0;
  EXPECT_EQ(read_all(fake_, opened.handle, error), "uppe");
  EXPECT_EQ(error, EIO);
  // A failing close still gives up the handle, so the count goes back to 0.
  EXPECT_EQ(fake_.close(opened.handle), EBUSY);
  EXPECT_EQ(fake_.open_handles(), 0u);
  DirectoryListing listing = fake_.list_directory("");
  EXPECT_EQ(listing.error, ENOMEDIUM);
  EXPECT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(fake_.resolve_existing("SUBDIR\\X").error, EIO);
  EXPECT_EQ(fake_.resolve_existing("SUBDIR").error, EIO);
  EXPECT_TRUE(fake_.resolve_existing("CMT.TXT").ok());
  EXPECT_EQ(fake_.remove("C:\\WORK\\readme.txt"), EROFS);
  EXPECT_TRUE(fake_.removed().empty());
  EXPECT_EQ(fake_.free_space().error, EIO);
  fake_.clear_failures();
  fake_.set_free_space(1457664);
  EXPECT_EQ(fake_.free_space().bytes, 1457664u);
  EXPECT_EQ(fake_.open_for_reading("C:\\WORK\\CMT.TXT").error, 0);
}

TEST_F(FakeHostFilesTest, FailingEveryPath) {
  // An empty path makes the failure apply whatever path the operation is given.
  fake_.fail(Operation::kCurrentDirectory, "", EIO);
  fake_.fail(Operation::kOpen, "", EMFILE);
  EXPECT_EQ(fake_.current_directory().error, EIO);
  EXPECT_EQ(fake_.open_for_reading("C:\\WORK\\README.TXT").error, EMFILE);
}

}  // namespace
}  // namespace querno::platform
