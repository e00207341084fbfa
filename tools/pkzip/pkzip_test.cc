#include "tools/pkzip/pkzip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/testing/other_user.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::pkzip {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class PkzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = testing::make_archive(testing::archive_kind("python-comment"), dir_);
    original_ = read_file(archive_);
    record_ = testing::end_record_position(original_);
  }

  // Runs pkzip with `args` and standard input from a file holding `input`.
  Result run(const std::vector<std::string>& args, std::string_view input) {
    write_file(dir_.file("input"), input);
    const int in = open(dir_.file("input").c_str(), O_RDONLY);
    Result result = run_with_input(args, in);
    close(in);
    return result;
  }

  Result run_with_input(const std::vector<std::string>& args, int in) {
    const int out = open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
    Result result;
    result.status = run_pkzip(views, Streams{in, out, err}, *host);
    close(out);
    close(err);
    result.out = read_file(dir_.file("out"));
    result.err = read_file(dir_.file("err"));
    return result;
  }

  // The comment that the archive's end record now states; the record itself
  // never moves.
  std::string comment() {
    const std::string bytes = read_file(archive_);
    const testing::StatedComment stated = testing::stated_comment(bytes, record_);
    EXPECT_TRUE(stated.ends_file);
    EXPECT_EQ(bytes.substr(0, record_ + 20), original_.substr(0, record_ + 20));
    return stated.comment;
  }

  TempDir dir_;
  std::string archive_;
  std::string original_;
  std::uint64_t record_ = 0;
};

TEST_F(PkzipTest, OptionsComeBeforeTheNameInEitherOrder) {
  struct Case {
    std::vector<std::string> options;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"-k", "-z"}, kCommentWritten, ""},
      {{"-z", "-k"}, kCommentWritten, ""},
      {{"-kz"}, kCommentWritten, ""},
      {{"-zk"}, kCommentWritten, ""},
      {{"-z"}, kCommentWritten, ""},
      {{"-k"}, kUsageError, "nothing to do without -z"},
      {{"-z", "-x"}, kUsageError, "unknown option -x"},
      {{"-kzv"}, kUsageError, "unknown option -v"},
      {{"--"}, kUsageError, "unknown option --"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front() + (c.options.size() > 1 ? " " + c.options.back() : ""));
    write_file(archive_, original_);
    std::vector<std::string> args = c.options;
    args.push_back(archive_);
    const Result result = run(args, "new comment");
    EXPECT_EQ(result.status, c.status);
    if (c.status == kCommentWritten) {
      EXPECT_EQ(comment(), "new comment");
      EXPECT_EQ(result.out, archive_ + ": comment set (11 bytes)\n");
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(read_file(archive_), original_);
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("usage: pkzip"), std::string::npos) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST_F(PkzipTest, RefusesFurtherArgumentsAndAMissingName) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"-z", archive_, "more"}, {archive_, "-z"}, {"-k", "-z"}, {}};
  for (const std::vector<std::string>& args : command_lines) {
    const Result result = run(args, "new comment");
    EXPECT_EQ(result.status, kUsageError);
    EXPECT_NE(result.err.find("usage: pkzip"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(archive_), original_);
  }
}

TEST_F(PkzipTest, TheCommentIsStandardInputUpToItsEndOrCtrlZ) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != 0x1A) every_byte.push_back(static_cast<char>(byte));
  }
  const std::string longest(65535, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::string comment;
  };
  const std::vector<Case> cases = {
      {"CR LF kept", "line one\r\nline two\r\n", "line one\r\nline two\r\n"},
      {"stops at Ctrl-Z",
       "before\x1A"
       "after",
       "before"},
      {"empty", "", ""},
      {"only Ctrl-Z", "\x1A", ""},
      {"any other byte", every_byte, every_byte},
      {"65,535 bytes", longest, longest},
      {"65,535 bytes, Ctrl-Z, more", longest + "\x1A" + std::string(100000, 'y'), longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(archive_, original_);
    const Result result = run({"-z", archive_}, c.input);
    EXPECT_EQ(result.status, kCommentWritten) << result.err;
    EXPECT_EQ(comment(), c.comment);
  }
}

TEST_F(PkzipTest, RefusesACommentOfMoreThan65535Bytes) {
  for (const std::string& input :
       {std::string(65536, 'x'), std::string(70000, 'x') + "\x1A", std::string(1 << 20, 'x')}) {
    const Result result = run({"-k", "-z", archive_}, input);
    EXPECT_EQ(result.status, kFailed);
    EXPECT_NE(result.err.find("longer than 65,535 bytes"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(archive_), original_);
  }
}

TEST_F(PkzipTest, AnInputItCannotTakeChangesNothing) {
  struct Case {
    const char* path;
    const char* message;
  };
  for (const Case& c : {Case{"/dev/zero", "longer than 65,535 bytes"},
                        Case{"/", "cannot read the comment: Is a directory"}}) {
    SCOPED_TRACE(c.path);
    const int in = open(c.path, O_RDONLY);
    const Result result = run_with_input({"-z", archive_}, in);
    close(in);
    EXPECT_EQ(result.status, kFailed);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(read_file(archive_), original_);
  }
}

TEST_F(PkzipTest, FindsTheArchiveThroughDosNames) {
  const std::string host_name = dir_.file("Mixed Case.Zip");
  ASSERT_EQ(rename(archive_.c_str(), host_name.c_str()), 0);
  archive_ = host_name;
  std::string backslashed = dir_.path() + "\\MIXED CASE.ZIP";
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  for (const std::string& name : {dir_.path() + "/mixed case.zip", backslashed}) {
    SCOPED_TRACE(name);
    write_file(archive_, original_);
    const Result result = run({"-z", name}, "found");
    EXPECT_EQ(result.status, kCommentWritten) << result.err;
    EXPECT_EQ(comment(), "found");
  }
  const Result missing = run({"-z", dir_.file("absent.zip")}, "x");
  EXPECT_EQ(missing.status, kFailed);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST_F(PkzipTest, RefusesWhatItCannotReadWithCertaintyAndLeavesItAlone) {
  std::string multi_disk = original_;
  multi_disk[record_ + 4] = 1;
  std::string short_comment = original_;
  short_comment[record_ + 20] = static_cast<char>(original_[record_ + 20] + 1);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"text", "just some text\n", "not a ZIP archive"},
      {"empty file", "", "not a ZIP archive"},
      {"cut before its end", original_.substr(0, original_.size() / 2), "not a ZIP archive"},
      {"data after the end", original_ + "trailing", "8 bytes of unknown data"},
      {"comment cut short", short_comment, "past the end of the file"},
      {"several disks", multi_disk, "several disks"},
      {"directory lost", original_.substr(original_.size() - 200), "central directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(archive_, c.bytes);
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, archive_.c_str(), old_times, 0), 0);
    const Result result = run({"-z", archive_}, "new comment");
    EXPECT_EQ(result.status, kFailed);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(archive_), c.bytes);
    struct stat info;
    ASSERT_EQ(stat(archive_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
  }
}

TEST_F(PkzipTest, NeverWritesThroughASymbolicLink) {
  const std::string link = dir_.file("link.zip");
  ASSERT_EQ(symlink(archive_.c_str(), link.c_str()), 0);
  const Result through_link = run({"-z", link}, "new comment");
  EXPECT_EQ(through_link.status, kFailed);
  EXPECT_NE(through_link.err.find("symbolic link"), std::string::npos) << through_link.err;
  EXPECT_EQ(read_file(archive_), original_);
}

TEST_F(PkzipTest, RefusesWhatIsNotARegularFile) {
  const std::string fifo = dir_.file("fifo.zip");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Result from_fifo = run({"-z", fifo}, "x");
  EXPECT_EQ(from_fifo.status, kFailed);
  EXPECT_NE(from_fifo.err.find("not a regular file"), std::string::npos) << from_fifo.err;
  const Result from_directory = run({"-z", dir_.path()}, "x");
  EXPECT_EQ(from_directory.status, kFailed);
  EXPECT_NE(from_directory.err.find("Is a directory"), std::string::npos) << from_directory.err;
}

TEST_F(PkzipTest, KeepsTheFileItselfAndWithKItsDate) {
  ASSERT_EQ(chmod(archive_.c_str(), 0640), 0);
  const std::string link = dir_.file("link.zip");
  ASSERT_EQ(::link(archive_.c_str(), link.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(archive_.c_str(), &before), 0);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "-k" : "without -k");
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 5000}};
    ASSERT_EQ(utimensat(AT_FDCWD, archive_.c_str(), old_times, 0), 0);
    const Result result = run({keep ? "-kz" : "-z", archive_}, std::string(30000, 'g'));
    ASSERT_EQ(result.status, kCommentWritten) << result.err;
    struct stat after;
    ASSERT_EQ(stat(archive_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read_file(link), read_file(archive_));
    EXPECT_EQ(after.st_mtim.tv_sec == 1000000000 && after.st_mtim.tv_nsec == 5000, keep);
  }
}

// Runs pkzip as the user "nobody" in a child process; its status.
int run_as_nobody(const std::vector<std::string>& args, const std::string& input_path) {
  const int in = open(input_path.c_str(), O_RDONLY);
  const int devnull = open("/dev/null", O_WRONLY);
  const int status = querno::testing::run_as_nobody([&] {
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
    return run_pkzip(views, Streams{in, devnull, devnull}, *host);
  });
  close(in);
  close(devnull);
  return status;
}

TEST_F(PkzipTest, RefusesWithoutTheRightsAndLeavesTheArchiveAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  write_file(dir_.file("input"), "by nobody");
  ASSERT_EQ(chmod(archive_.c_str(), 0644), 0);
  EXPECT_EQ(run_as_nobody({"-z", archive_}, dir_.file("input")), kFailed);
  EXPECT_EQ(read_file(archive_), original_);
  // Writable by everyone, but only the owner may set the date back.
  ASSERT_EQ(chmod(archive_.c_str(), 0666), 0);
  EXPECT_EQ(run_as_nobody({"-k", "-z", archive_}, dir_.file("input")), kFailed);
  EXPECT_EQ(read_file(archive_), original_);
  EXPECT_EQ(run_as_nobody({"-z", archive_}, dir_.file("input")), kCommentWritten);
  EXPECT_EQ(comment(), "by nobody");
}

TEST_F(PkzipTest, SaysHowToEndTheCommentOnATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const std::string typed = "typed comment\n\x04";  // Ctrl-D at the start of a line ends it
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const Result result = run_with_input({"-z", archive_}, terminal);
  close(terminal);
  close(master);
  EXPECT_EQ(result.status, kCommentWritten) << result.err;
  EXPECT_NE(result.err.find("Ctrl-D"), std::string::npos) << result.err;
  EXPECT_EQ(comment(), "typed comment\n");
  EXPECT_EQ(run({"-z", archive_}, "from a file").err, "");
}

}  // namespace
}  // namespace querno::pkzip
