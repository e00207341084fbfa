// pkzip on file systems that refuse: a small tmpfs that fills up, and a
// read-only bind mount, each in a private mount namespace of a child process
// (skipped where the system does not allow one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::pkzip {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr int kNotPermitted = 77;

// Runs `body` in a child process with mounts of its own; the child's exit
// status, kNotPermitted when the system refuses the namespace or a mount.
// The body checks with EXPECT_*, whose reports the child prints.
int with_private_mounts(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(kNotPermitted);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kNotPermitted);
    if (!body()) _exit(kNotPermitted);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes blocks into `path` until the file system is full.
void fill(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

struct Times {
  long seconds = 0;
  long nanoseconds = 0;
  bool operator==(const Times&) const = default;
};

Times modification_time(const std::string& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

class FilesystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_point_ = dir_.file("mounted");
    ASSERT_EQ(mkdir(mount_point_.c_str(), 0755), 0);
    original_ = read_file(testing::make_archive(testing::archive_kind("zip-deflated"), dir_));
    write_file(dir_.file("comment"), testing::text_comment(30000));
  }

  // Sets the long comment on `archive`, with the shell commands `limits`
  // before, which must fail with `error_text` and leave the archive as it
  // was.
  void expect_refused(const std::string& archive, const char* error_text,
                      const std::string& limits = "") {
    const Times before = modification_time(archive);
    const querno::testing::ProgramRun run =
        querno::testing::run_built_pkzip({"-z", archive}, dir_.file("comment"), limits);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(error_text), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(read_file(archive) == original_) << "the archive changed";
    EXPECT_TRUE(modification_time(archive) == before);
  }

  TempDir dir_;
  std::string mount_point_;
  std::string original_;
};

// A growing comment on a full disk: refused, the archive unchanged, whether
// no page or a few pages were free. With room again, the same run works.
TEST_F(FilesystemTest, AFullDiskLeavesTheArchiveUnchanged) {
  const int status = with_private_mounts([&] {
    if (mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
    const std::string archive = mount_point_ + "/archive.zip";
    write_file(archive, original_);
    const std::string reserve = mount_point_ + "/reserve";
    write_file(reserve, std::string(8192, 'r'));
    fill(mount_point_ + "/filler");
    expect_refused(archive, "No space left on device");
    unlink(reserve.c_str());
    expect_refused(archive, "No space left on device");
    unlink((mount_point_ + "/filler").c_str());
    const querno::testing::ProgramRun run =
        querno::testing::run_built_pkzip({"-z", archive}, dir_.file("comment"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(archive).size(), original_.size() + 30000);
    return true;
  });
  if (status == kNotPermitted) GTEST_SKIP() << "no private mount namespace or tmpfs here";
  EXPECT_EQ(status, 0);
}

TEST_F(FilesystemTest, AReadOnlyFileSystemIsRefused) {
  const std::string archive = dir_.file("archive.zip");
  write_file(archive, original_);
  const int status = with_private_mounts([&] {
    if (mount(dir_.path().c_str(), mount_point_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, mount_point_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
      return false;
    }
    expect_refused(mount_point_ + "/archive.zip", "Read-only file system");
    return true;
  });
  if (status == kNotPermitted) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(archive), original_);
}

// A file-size limit between the archive's size and the size that the new
// comment needs: the extension fails, the old comment goes back, and no
// record of the change is left beside the archive.
TEST_F(FilesystemTest, AFileSizeLimitLeavesTheArchiveAsItWas) {
  const std::string archive = dir_.file("archive.zip");
  write_file(archive, original_);
  // ulimit -f counts blocks of 512 bytes.
  const std::string limit = std::to_string(original_.size() / 512 + 1);
  expect_refused(archive, "cannot extend the file: File too large; the archive is unchanged",
                 "ulimit -f " + limit + "; ");
  EXPECT_TRUE(testing::change_records(dir_.path()).empty());
}

}  // namespace
}  // namespace querno::pkzip
