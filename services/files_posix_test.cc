// The file services over the host's own files, in a temporary working
// directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/terminal_fake.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/error_layer.h"
#include "services/files.h"
#include "services/testing/raised_code.h"
#include "services/testing/recording_end.h"

namespace querno {
namespace {

namespace fs = std::filesystem;

class PosixFileServicesTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& contents = "") {
    testing::write_file(root_ / name, contents);
  }

  testing::TempDir dir_;
  testing::WorkingDirectory inside_{dir_.path()};
  fs::path root_{dir_.path()};
  std::unique_ptr<platform::HostFiles> host_ = platform::make_posix_host_files();
  platform::FakeTerminal terminal_;
  platform::FakeStandardStreams streams_;
  Console console_{terminal_, streams_};
  RecordingEnd end_;
  ErrorLayer errors_{end_};
  std::unique_ptr<FileServices> files_ = std::make_unique<FileServices>(*host_, console_, errors_);
};

TEST_F(PosixFileServicesTest, ReadsAndDeletesTheListing) {
  write("dir.dat", "a.zip\r\n\"my archive.zip\"\r\n");
  files_->open_listing("dir.dat");
  EXPECT_EQ(files_->read_item(1), Text("a.zip"));
  EXPECT_EQ(files_->read_item(1), Text("my archive.zip"));
  EXPECT_TRUE(files_->at_end(1));
  // The open file is recognised although the deletion lists the directory.
  EXPECT_EQ(code_raised_by([&] { files_->delete_file("DIR.DAT"); }), codes::kFileAlreadyOpen);
  files_->close_listing(1);
  files_->delete_file("dir.dat");
  EXPECT_FALSE(fs::exists(root_ / "dir.dat"));
  EXPECT_EQ(code_raised_by([&] { files_->delete_file("dir.dat"); }), codes::kFileNotFound);
  EXPECT_EQ(code_raised_by([&] { files_->open_listing("dir.dat"); }), codes::kFileNotFound);
  EXPECT_EQ(code_raised_by([&] { files_->open_listing("none\\dir.dat"); }), codes::kPathNotFound);
}

// A listing that is not a regular file under its own name is not read: a
// symbolic link (to a file that must not be read), a FIFO (which would keep
// the program waiting) and a directory.
TEST_F(PosixFileServicesTest, TheListingIsNeverReadThroughALinkOrFromAFifo) {
  write("target.txt", "not a listing\r\n");
  fs::create_symlink("target.txt", root_ / "dir.dat");
  EXPECT_EQ(code_raised_by([&] { files_->open_listing("dir.dat"); }), codes::kFileNotFound);
  fs::remove(root_ / "dir.dat");
  ASSERT_EQ(::mkfifo((root_ / "dir.dat").c_str(), 0600), 0);
  EXPECT_EQ(code_raised_by([&] { files_->open_listing("dir.dat"); }), codes::kFileNotFound);
  fs::remove(root_ / "dir.dat");
  fs::create_directory(root_ / "dir.dat");
  EXPECT_EQ(code_raised_by([&] { files_->open_listing("dir.dat"); }), codes::kPathFileAccessError);
  // Nothing stayed open: a regular listing opens as file number 1.
  fs::remove(root_ / "dir.dat");
  write("dir.dat", "a.zip\r\n");
  files_->open_listing("dir.dat");
  EXPECT_EQ(files_->read_item(1), Text("a.zip"));
  files_->close_listing(1);
}

// "dir.dat" beside "DIR.DAT": a listing command given "dir.dat" may have
// written either; neither is read, and the refusal is no missing file, which
// would only bring the question for the comment file again.
TEST_F(PosixFileServicesTest, AListingNameInTwoLetterCasesIsNotRead) {
  write("dir.dat", "written.zip\r\n");
  write("DIR.DAT", "..\\elsewhere.zip\r\n");
  EXPECT_EQ(code_raised_by([&] { files_->open_listing("dir.dat"); }), codes::kPathFileAccessError);
  // One name alone, in any case, is the listing.
  fs::remove(root_ / "DIR.DAT");
  files_->open_listing("DIR.DAT");
  EXPECT_EQ(files_->read_item(1), Text("written.zip"));
  files_->close_listing(1);
}

// The listing is the file of that whole name, the user's own, with no
// other name: never a longer name whose 8.3 form is DIR.DAT, nor a file that
// someone else may have put there or may write.
TEST_F(PosixFileServicesTest, TheListingIsTheUsersOwnFileOfThatWholeName) {
  write("dir.data", "..\\elsewhere.zip\r\n");
  EXPECT_EQ(code_raised_by([&] { files_->open_listing("dir.dat"); }), codes::kFileNotFound);
  write("other.txt", "..\\elsewhere.zip\r\n");
  fs::create_hard_link(root_ / "other.txt", root_ / "dir.dat");
  EXPECT_EQ(code_raised_by([&] { files_->open_listing("dir.dat"); }), codes::kPathFileAccessError);
  fs::remove(root_ / "other.txt");
  files_->open_listing("dir.dat");  // its only name now
  files_->close_listing(1);
}

// A name deletes only the file of that whole name, in some case; a pattern
// only names that are their own 8.3 form.
TEST_F(PosixFileServicesTest, DeletesByWholeNameOrPatternNeverThroughAShortForm) {
  const std::vector<std::string> look_alikes = {"dir .dat", "dir.dat ",     "DIR.DATA", "dir.data",
                                                "dir.dat~", "dir.dat-2025", "Dir.Datum"};
  for (const std::string& name : look_alikes) write(name, name);
  write("Dir.Dat");
  write("one.tmp");
  write("Two.TMP");
  write("longname.tmpx");
  files_->delete_file("dir.dat");
  files_->delete_file("*.tmp");
  EXPECT_EQ(code_raised_by([&] { files_->delete_file("dir.dat"); }), codes::kFileNotFound);
  for (const std::string& name : look_alikes) EXPECT_TRUE(fs::exists(root_ / name)) << name;
  EXPECT_FALSE(fs::exists(root_ / "Dir.Dat"));
  EXPECT_FALSE(fs::exists(root_ / "one.tmp"));
  EXPECT_FALSE(fs::exists(root_ / "Two.TMP"));
  EXPECT_TRUE(fs::exists(root_ / "longname.tmpx"));
}

// The user may not write "locked.txt" (injected: as root every file is
// writable).
TEST_F(PosixFileServicesTest, AFileTheUserMayNotWriteIsNotDeleted) {
  write("locked.txt");
  platform::FaultInjector faults;
  faults.count_only<&platform::SystemCalls::faccessat>(
      [](int, const char* path, int, int) { return std::string_view(path) == "locked.txt"; });
  faults.fail<&platform::SystemCalls::faccessat>(EACCES, platform::FaultInjector::kEvery);
  EXPECT_EQ(code_raised_by([&] { files_->delete_file("LOCKED.TXT"); }),
            codes::kPathFileAccessError);
  EXPECT_TRUE(fs::exists(root_ / "locked.txt"));
}

}  // namespace
}  // namespace querno
