#include "platform/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/temp_dir.h"

namespace querno::platform {
namespace {

std::vector<std::string> names_of(const DirectoryNames& read) {
  std::vector<std::string> names;
  for (const DirectoryName& entry : read.entries) names.push_back(entry.name);
  return names;
}

class DirectoryReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.zip", "A.ZIP", "c", "a.zip"})
      testing::write_file(dir_.file(name), "");
    ASSERT_EQ(::mkdir(dir_.file("sub").c_str(), 0700), 0);
    fd_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }

  testing::TempDir dir_;
  int fd_ = -1;
};

// In byte order, without "." and "..", each with the type that the directory
// states; the descriptor stays usable, and a second read gives the same.
TEST_F(DirectoryReaderTest, GivesTheEntriesInByteOrderWithTheirTypes) {
  const DirectoryNames read = read_directory(fd_);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(names_of(read), (std::vector<std::string>{"A.ZIP", "a.zip", "b.zip", "c", "sub"}));
  for (const DirectoryName& entry : read.entries) {
    if (entry.type == DT_UNKNOWN) continue;  // a file system that does not say
    EXPECT_EQ(entry.type, entry.name == "sub" ? DT_DIR : DT_REG) << entry.name;
  }
  EXPECT_EQ(names_of(read_directory(fd_)), names_of(read));
}

TEST_F(DirectoryReaderTest, AnInterruptedReadIsMadeAgainAndAFailedOneKeepsWhatCameBefore) {
  {
    FaultInjector faults;
    faults.fail<&SystemCalls::readdir>(EINTR, 2, 1);
    const DirectoryNames read = read_directory(fd_);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.entries.size(), 5u);
  }
  FaultInjector faults;
  faults.fail<&SystemCalls::readdir>(EIO, FaultInjector::kEvery, 4);
  const DirectoryNames read = read_directory(fd_);
  EXPECT_EQ(read.error, EIO);
  // Four of the seven entries with "." and "..": two to five names.
  EXPECT_GE(read.entries.size(), 2u);
  EXPECT_LE(read.entries.size(), 4u);
  faults.fail<&SystemCalls::openat>(EMFILE, FaultInjector::kEvery);
  EXPECT_EQ(read_directory(fd_).error, EMFILE);
}

}  // namespace
}  // namespace querno::platform
