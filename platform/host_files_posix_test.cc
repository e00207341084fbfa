#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/other_user.h"
#include "platform/testing/temp_dir.h"

namespace querno::platform {
namespace {

namespace fs = std::filesystem;

// A fresh temporary directory that is also the working directory.
class PosixHostFilesTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& contents = "") {
    fs::create_directories((root_ / name).parent_path());
    testing::write_file(root_ / name, contents);
  }

  // The temporary directory as a DOS path from the root: "\TMP\HOST-FILES-X".
  std::string dos_root() const {
    std::string path = root_.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  std::vector<std::string> short_names(const DirectoryListing& listing) {
    std::vector<std::string> names;
    for (const DosEntry& entry : listing.entries) names.push_back(entry.short_name);
    return names;
  }

  // Searches by host name, since short names can be empty or occur twice. The result points into
  // `listing` and is valid only as long as that lives; it is null when no entry matches.
  const DosEntry* entry_named(const DirectoryListing& listing, const std::string& host_name) {
    for (const DosEntry& entry : listing.entries) {
      if (entry.host_name == host_name) return &entry;
    }
    return nullptr;
  }

  testing::TempDir dir_;
  testing::WorkingDirectory inside_{dir_.path()};
  fs::path root_{dir_.path()};
  std::unique_ptr<HostFiles> host_ = make_posix_host_files();
};

struct ResolveCase {
  std::string dos_path;
  std::string host_path;
};

TEST_F(PosixHostFilesTest, ResolvesCaseInsensitivelyWithExactCaseFirst) {
  write("Data.txt");
  write("data.txt");
  write("abcdefghijk");
  write("my archive.zip");
  write("Sub/inner.txt");
  // In "SUB/./x\..\inner.txt" the component x does not exist, but ".." removes it before the
  // lookup, so it causes no error. A trailing separator names the directory itself, and the empty
  // path gives the working directory as ".".
  const std::vector<ResolveCase> cases = {
      {"data.txt", "data.txt"},
      {"Data.txt", "Data.txt"},
      {"DATA.TXT", "Data.txt"},  // no exact match: first in byte order
      {"ABCDEFGH.IJK", "abcdefghijk"},
      {"my archive.zip", "my archive.zip"},
      {"MY ARCHIVE.ZIP", "my archive.zip"},
      {"c:sub\\INNER.TXT", "Sub/inner.txt"},
      {"SUB/./x\\..\\inner.txt", "Sub/inner.txt"},
      {"sub\\", "Sub"},
      {"", "."},
  };
  for (const ResolveCase& c : cases) {
    HostPath found = host_->resolve_existing(c.dos_path);
    ASSERT_TRUE(found.ok()) << c.dos_path << ": errno " << found.error;
    EXPECT_EQ(found.path, c.host_path) << c.dos_path;
  }
}

TEST_F(PosixHostFilesTest, ResolvesAbsolutePathsFromTheHostRoot) {
  write("Sub/inner.txt", "x");
  std::string upper = dos_root() + "\\SUB\\INNER.TXT";
  // With everything in upper case, each directory from the root down whose stored name has small
  // letters must be found without an exact match.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  HostPath found = host_->resolve_existing("C:" + upper);
  ASSERT_TRUE(found.ok()) << found.error;
  // Compares the identity of the file and not its spelling, as the path found need not be written
  // like root_.
  EXPECT_TRUE(fs::equivalent(found.path, root_ / "Sub/inner.txt")) << found.path;
  EXPECT_EQ(found.path.front(), '/');
  // `upper` begins with a backslash, so this path has an empty component as well as a ".." at the
  // root. Both drop out and the result is unchanged.
  EXPECT_EQ(host_->resolve_existing("\\..\\" + upper).path, found.path);
}

TEST_F(PosixHostFilesTest, APathThroughTheWorkingDirectoryFindsItBesideACaseTwin) {
  write("pair/work/dir.dat", "mine");
  write("pair/WORK/dir.dat", "twin");
  // host_ was created before this change of directory, so the lookup has to take the working
  // directory as it is at the time of the call. WORK would be the exact match for the upper-case
  // path, yet the directory the process stands in must win.
  fs::current_path(root_ / "pair/work");
  std::string upper = dos_root() + "\\PAIR\\WORK\\DIR.DAT";
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  HostPath found = host_->resolve_existing("C:" + upper);
  ASSERT_TRUE(found.ok()) << found.error;
  EXPECT_TRUE(fs::equivalent(found.path, root_ / "pair/work/dir.dat")) << found.path;
  // Away from the working directory the lookup rule holds: upper case first.
  fs::current_path(root_);
  EXPECT_TRUE(
      fs::equivalent(host_->resolve_existing("C:" + upper).path, root_ / "pair/WORK/dir.dat"));
}

// For a path whose components all exist as written, the written path is
// what the lookup finds, without looking: in the working directory, through
// ".." and the drive, and from the root through the working directory beside
// a case twin. A path that does not exist as written keeps its spelling.
TEST_F(PosixHostFilesTest, TheWrittenPathIsWhatTheLookupFindsForANameAsWritten) {
  write("Sub/inner.txt");
  write("pair/work/dir.dat");
  write("pair/WORK/dir.dat");
  fs::current_path(root_ / "pair/work");
  std::string through_working = dos_root() + "\\PAIR\\WORK\\dir.dat";
  std::transform(through_working.begin(), through_working.end() - 8, through_working.begin(),
                 ::toupper);
  for (const std::string& dos_path :
       {std::string("dir.dat"), std::string("c:..\\..\\Sub\\inner.txt"),
        std::string(".\\x\\..\\dir.dat"), dos_root() + "\\Sub\\inner.txt", through_working}) {
    const HostPath written = host_->written_path(dos_path);
    ASSERT_TRUE(written.ok()) << dos_path << ": errno " << written.error;
    EXPECT_EQ(written.path, host_->resolve_existing(dos_path).path) << dos_path;
  }
  EXPECT_TRUE(fs::equivalent(host_->written_path(through_working).path, "dir.dat"));
  EXPECT_EQ(host_->written_path("..\\..\\SUB\\INNER.TXT").path, "../../SUB/INNER.TXT");
  for (const char* no_name : {"sub\\", ".", "..", ""}) {
    EXPECT_EQ(host_->written_path(no_name).error, EINVAL) << no_name;
  }
  EXPECT_EQ(host_->written_path("D:x.txt").error, ENODEV);
}

struct MissingCase {
  std::string dos_path;
  int error;
  bool directory_missing;
};

TEST_F(PosixHostFilesTest, ReportsWhatIsMissing) {
  write("file.txt");
  // The flag is false when only the last name is missing, and for a foreign drive, which is
  // refused before any directory comes into question. "file.txt\" asks for a directory because of
  // its separator, so the existing file gives ENOTDIR.
  const std::vector<MissingCase> cases = {
      {"nothere.txt", ENOENT, false},  {"nodir\\x.txt", ENOENT, true},
      {"file.txt\\x", ENOTDIR, true},  {"file.txt\\", ENOTDIR, true},
      {"D:\\file.txt", ENODEV, false}, {"a.b.c", ENOENT, false},
  };
  for (const MissingCase& c : cases) {
    HostPath found = host_->resolve_existing(c.dos_path);
    EXPECT_EQ(found.error, c.error) << c.dos_path;
    EXPECT_EQ(found.directory_missing, c.directory_missing) << c.dos_path;
  }
}

TEST_F(PosixHostFilesTest, ResolvesForCreate) {
  write("Sub/old.txt");
  EXPECT_EQ(host_->resolve_for_create("SUB\\NEW.TXT").path, "Sub/NEW.TXT");
  EXPECT_EQ(host_->resolve_for_create("sub\\OLD.TXT").path, "Sub/old.txt");
  EXPECT_EQ(host_->resolve_for_create("sub\\").error, EINVAL);
  // Never through the 8.3 form of a longer name; never one of two names
  // that differ only in case.
  write("abcdefghij");
  EXPECT_EQ(host_->resolve_for_create("ABCDEFGH.IJ").path, "ABCDEFGH.IJ");
  write("Sub/OLD.TXT");
  EXPECT_EQ(host_->resolve_for_create("sub\\old.txt").error, ENOTUNIQ);
  HostPath missing = host_->resolve_for_create("none\\new.txt");
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_TRUE(missing.directory_missing);
}

// A file to read is found by every name that an 8.3 search finds it by; a name
// found as written wins, and what no form finds keeps its first error.
TEST_F(PosixHostFilesTest, ResolvesForReadingThroughThe8Point3Form) {
  write("x.tex");
  write("y.tex");
  write("y.text");
  write("cmt.txt");
  write("abcdefgh.ij");
  write("my note.txt");
  write("longdirectory/inner.text");
  const std::vector<ResolveCase> cases = {
      {"X.TEXT", "x.tex"},
      {"CMT.TXT ", "cmt.txt"},
      {"ABCDEFGHIJ", "abcdefgh.ij"},
      {"MY NOTE.TXT ", "my note.txt"},
      {"LONGDIRECTORY\\INNER.TEXTS", "longdirectory/inner.text"},
      {"Y.TEXT", "y.text"},  // the name as written wins
  };
  for (const ResolveCase& c : cases) {
    HostPath found = host_->resolve_for_reading(c.dos_path);
    ASSERT_TRUE(found.ok()) << c.dos_path << ": errno " << found.error;
    EXPECT_EQ(found.path, c.host_path) << c.dos_path;
  }
  EXPECT_EQ(host_->resolve_for_reading("NOTHERE.TEXT").error, ENOENT);
  EXPECT_TRUE(host_->resolve_for_reading("nodir\\x.text").directory_missing);
  EXPECT_EQ(host_->resolve_for_reading("a.b.c").error, ENOENT);
}

// The spellings of a name in its directory: every entry that equals it
// ignoring case, in byte order, through a relative or an absolute path; none
// when the entry or its directory is not there.
TEST_F(PosixHostFilesTest, CaseSpellingsAreTheNamesThatDifferOnlyInCase) {
  for (const char* name : {"cmt.txt", "CMT.TXT", "Cmt.txt", "cmt.txt.bak", "cmt.tx", "other"}) {
    write(name);
  }
  write("sub/One.txt");
  fs::create_directory(root_ / "sub/ONE.TXT");
  write("sub/single.txt");
  struct Case {
    std::string host_path;
    std::vector<std::string> spellings;
  };
  const std::vector<Case> cases = {
      {"cmt.txt", {"CMT.TXT", "Cmt.txt", "cmt.txt"}},
      {(root_ / "CMT.TXT").string(), {"CMT.TXT", "Cmt.txt", "cmt.txt"}},
      {"sub/One.txt", {"ONE.TXT", "One.txt"}},  // a directory counts too
      {"sub/single.txt", {"single.txt"}},
      {"other", {"other"}},
      {"gone.txt", {}},
      {"nodir/cmt.txt", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_->case_spellings(c.host_path), c.spellings) << c.host_path;
  }
}

TEST_F(PosixHostFilesTest, CurrentDirectoryInDosFormOnDriveCOnly) {
  HostPath current = host_->current_directory('c');
  ASSERT_TRUE(current.ok());
  // The DOS form has neither drive nor leading backslash, so one is added for the comparison; at
  // the root the form is empty.
  EXPECT_EQ("\\" + current.path, dos_root());
  EXPECT_EQ(host_->current_directory('D').error, ENODEV);
  fs::current_path("/");
  EXPECT_EQ(host_->current_directory().path, "");
}

TEST_F(PosixHostFilesTest, ListsDotsFirstThenByteOrderWithAttributes) {
  write("d/b.txt");
  write("d/A.TXT");
  write("d/.hidden");
  write("d/my archive.zip");
  fs::create_directory(root_ / "d/Inner");
  // A FIFO is neither a regular file nor a directory, which the listing must show as the system
  // attribute.
  ASSERT_EQ(mkfifo((root_ / "d/pipe").c_str(), 0600), 0);
  DirectoryListing listing = host_->list_directory("D");
  ASSERT_EQ(listing.error, 0);
  // The order follows the bytes of the host names, not the short names: .hidden, A.TXT, Inner,
  // b.txt, my archive.zip, pipe. Capitals sort before small letters, and the two names without a
  // short form appear as empty strings.
  EXPECT_EQ(short_names(listing),
            (std::vector<std::string>{".", "..", "", "A.TXT", "INNER", "B.TXT", "", "PIPE"}));
  const DosEntry* hidden = entry_named(listing, ".hidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(hidden->hidden);
  // The listing was asked for "D", but host paths must carry the stored "d" to be usable on a file
  // system that tells case apart.
  EXPECT_EQ(hidden->host_path, "d/.hidden");
  EXPECT_TRUE(entry_named(listing, "Inner")->directory);
  EXPECT_TRUE(entry_named(listing, "..")->directory);
  EXPECT_TRUE(entry_named(listing, "pipe")->system);
  const DosEntry* plain = entry_named(listing, "b.txt");
  EXPECT_FALSE(plain->directory || plain->hidden || plain->system || plain->read_only);
}

TEST_F(PosixHostFilesTest, TheRootListsNoDots) {
  DirectoryListing listing = host_->list_directory("C:\\");
  ASSERT_EQ(listing.error, 0);
  ASSERT_FALSE(listing.entries.empty());
  EXPECT_NE(listing.entries[0].short_name, ".");
  EXPECT_EQ(listing.entries[0].host_path.front(), '/');
}

TEST_F(PosixHostFilesTest, ListingAMissingDirectory) {
  write("file");
  EXPECT_EQ(host_->list_directory("gone").error, ENOENT);
  EXPECT_TRUE(host_->list_directory("gone").directory_missing);
  EXPECT_EQ(host_->list_directory("file").error, ENOTDIR);
}

// The spellings of one name: its entries in every letter case, described as
// a listing describes them, and no other entry looked at. The directory is
// read once; a file is described by one status and one access check.
TEST_F(PosixHostFilesTest, ListsTheSpellingsOfANameAndLooksAtNoOtherEntry) {
  for (const char* name :
       {"DIR.DAT", "dir.dat", "dir.data", "Dir.Datum", "other.zip", "Sub/dir.dat"}) {
    write(name);
  }
  FaultInjector faults;
  faults.count<&SystemCalls::faccessat>();
  const DirectoryListing listing = host_->list_spellings("", "Dir.Dat");
  EXPECT_EQ(listing.error, 0);
  std::vector<std::string> names;
  for (const DosEntry& entry : listing.entries) names.push_back(entry.host_name);
  EXPECT_EQ(names, (std::vector<std::string>{"DIR.DAT", "dir.dat"}));
  EXPECT_EQ(faults.calls<&SystemCalls::faccessat>(), 2);
  const DosEntry* lower = entry_named(listing, "dir.dat");
  const DirectoryListing everything = host_->list_directory("");
  const DosEntry* described = entry_named(everything, "dir.dat");
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(described, nullptr);
  EXPECT_EQ(lower->host_path, described->host_path);
  EXPECT_EQ(lower->short_name, described->short_name);
  EXPECT_EQ(lower->identity, described->identity);
  EXPECT_EQ(host_->list_spellings("missing\\", "dir.dat").error, ENOENT);
}

// The entry the user may not write is read-only. As root every file is
// writable, so the refusal is injected for one name.
TEST_F(PosixHostFilesTest, AnEntryTheUserMayNotWriteIsReadOnly) {
  write("locked.txt");
  write("open.txt");
  FaultInjector faults;
  faults.count_only<&SystemCalls::faccessat>(
      [](int, const char* path, int, int) { return std::string_view(path) == "locked.txt"; });
  faults.fail<&SystemCalls::faccessat>(EACCES, FaultInjector::kEvery);
  DirectoryListing listing = host_->list_directory("");
  EXPECT_TRUE(entry_named(listing, "locked.txt")->read_only);
  EXPECT_FALSE(entry_named(listing, "open.txt")->read_only);
}

// A file its owner may only read is read-only, one its owner may write is
// not. Root may write every file, so root looks as nobody, owning both.
TEST_F(PosixHostFilesTest, ReadOnlyFromTheRealPermissions) {
  write("locked.txt");
  write("open.txt");
  fs::permissions(root_ / "locked.txt", fs::perms::owner_read);
  fs::permissions(root_ / "open.txt", fs::perms::owner_read | fs::perms::owner_write);
  // Bit 0: locked.txt is read-only; bit 1: open.txt is; 4: an entry is missing.
  const auto read_only_bits = [&] {
    const DirectoryListing listing = make_posix_host_files()->list_directory("");
    const DosEntry* locked = entry_named(listing, "locked.txt");
    const DosEntry* open = entry_named(listing, "open.txt");
    if (locked == nullptr || open == nullptr) return 4;
    return (locked->read_only ? 1 : 0) | (open->read_only ? 2 : 0);
  };
  if (geteuid() != 0) {
    EXPECT_EQ(read_only_bits(), 1);
    return;
  }
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  for (const char* name : {"locked.txt", "open.txt"}) {
    ASSERT_EQ(chown((root_ / name).c_str(), testing::kNobodyId, testing::kNobodyId), 0);
  }
  EXPECT_EQ(testing::run_as_nobody(read_only_bits), 1);
}

TEST_F(PosixHostFilesTest, FreeSpaceOfTheCurrentDirectory) {
  struct statvfs info;
  ASSERT_EQ(statvfs(".", &info), 0);
  FreeSpace free = host_->free_space();
  ASSERT_EQ(free.error, 0);
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast comes
  // before the multiplication so that the product is formed in 64 bits.
  std::uint64_t expected = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  // Other processes may write meanwhile; allow a little drift.
  EXPECT_NEAR(static_cast<double>(free.bytes), static_cast<double>(expected), 64.0 * 1024 * 1024);
}

TEST_F(PosixHostFilesTest, OpensReadsClosesAndRemoves) {
  write("file.txt", "hello");
  OpenedFile opened = host_->open_for_reading("file.txt");
  ASSERT_EQ(opened.error, 0);
  char buffer[16];
  ReadResult first = host_->read(opened.handle, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, first.count), "hello");
  // A zero count without an error is how the end of the file is reported.
  EXPECT_EQ(host_->read(opened.handle, buffer, sizeof buffer).count, 0u);
  EXPECT_EQ(host_->close(opened.handle), 0);
  EXPECT_EQ(host_->remove("file.txt"), 0);
  EXPECT_FALSE(fs::exists(root_ / "file.txt"));
  EXPECT_EQ(host_->remove("file.txt"), ENOENT);
  EXPECT_EQ(host_->open_for_reading("file.txt").error, ENOENT);
  // POSIX lets a directory be opened for reading, so EISDIR needs a check beyond the open call
  // itself.
  EXPECT_EQ(host_->open_for_reading(".").error, EISDIR);
}

TEST_F(PosixHostFilesTest, OpensOnlyARegularFileUnderItsOwnName) {
  write("file.txt", "hello");
  write("elsewhere/target.txt", "not to be read");
  fs::create_symlink("elsewhere/target.txt", root_ / "link.txt");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  OpenedFile opened = host_->open_regular_for_reading("file.txt");
  ASSERT_EQ(opened.error, 0);
  char buffer[16];
  EXPECT_EQ(std::string(buffer, host_->read(opened.handle, buffer, sizeof buffer).count), "hello");
  EXPECT_EQ(host_->close(opened.handle), 0);
  // ELOOP is what open reports with O_NOFOLLOW when the last component is a symbolic link.
  EXPECT_EQ(host_->open_regular_for_reading("link.txt").error, ELOOP);
  // No writer: an ordinary open would wait for ever.
  EXPECT_EQ(host_->open_regular_for_reading("fifo").error, EINVAL);
  EXPECT_EQ(host_->open_regular_for_reading("elsewhere").error, EISDIR);
  EXPECT_EQ(host_->open_regular_for_reading("missing").error, ENOENT);
  // The ordinary open still follows the link.
  OpenedFile followed = host_->open_for_reading("link.txt");
  ASSERT_EQ(followed.error, 0);
  host_->close(followed.handle);
}

uid_t another_user() { return real_system_calls().geteuid() + 1; }

// A file that someone else owns, or that is written under another name too,
// is not the user's own file.
TEST_F(PosixHostFilesTest, OpensOnlyAFileOfTheUsersOwnWithOneName) {
  write("own.txt", "mine");
  write("other.txt", "theirs");
  fs::create_hard_link(root_ / "other.txt", root_ / "second.txt");
  EXPECT_EQ(host_->open_regular_for_reading("second.txt").error, EPERM);
  EXPECT_EQ(host_->open_regular_for_reading("other.txt").error, EPERM);
  FaultInjector faults;
  faults.replace<&SystemCalls::geteuid>(another_user);
  EXPECT_EQ(host_->open_regular_for_reading("own.txt").error, EPERM);
  // The ordinary open reads any of them.
  OpenedFile opened = host_->open_for_reading("own.txt");
  ASSERT_EQ(opened.error, 0);
  host_->close(opened.handle);
}

TEST_F(PosixHostFilesTest, RetriesInterruptedCalls) {
  write("file.txt", "data");
  FaultInjector faults;
  faults.fail<&SystemCalls::open>(EINTR, 2);
  faults.fail<&SystemCalls::read>(EINTR, 2);
  OpenedFile opened = host_->open_for_reading("file.txt");
  ASSERT_EQ(opened.error, 0);
  char buffer[8];
  EXPECT_EQ(host_->read(opened.handle, buffer, sizeof buffer).count, 4u);
  host_->close(opened.handle);
  faults.fail<&SystemCalls::open>(EINTR);
  EXPECT_EQ(host_->list_directory("").error, 0);
}

TEST_F(PosixHostFilesTest, PassesHostErrorsOn) {
  write("file.txt");
  {
    // readdir delivers two entries, then fails.
    FaultInjector faults;
    faults.fail<&SystemCalls::readdir>(EIO, FaultInjector::kEvery, 2);
    EXPECT_EQ(host_->list_directory("").error, EIO);
    EXPECT_EQ(host_->resolve_existing("FILE.TXT").error, EIO);  // needs the listing
    EXPECT_TRUE(host_->resolve_existing("file.txt").ok());      // exact: no listing
  }
  FaultInjector faults;
  faults.fail<&SystemCalls::open>(ENOMEDIUM, FaultInjector::kEvery);
  EXPECT_EQ(host_->open_for_reading("file.txt").error, ENOMEDIUM);
  EXPECT_EQ(host_->free_space().error, ENOMEDIUM);
  EXPECT_FALSE(host_->list_directory("").directory_missing);
}

}  // namespace
}  // namespace querno::platform
