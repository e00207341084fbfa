#include "tools/pkzip/pkzip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/other_user.h"
#include "platform/testing/temp_dir.h"
#include "tools/pkzip/archive_file.h"
#include "tools/pkzip/change_record.h"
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

// GoogleTest constructs a new fixture for each test, so a test may rename, chmod or overwrite its
// archive without touching the next one.
class PkzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This kind already carries the 14-byte comment "an old comment", so the tests replace a
    // comment rather than add a first one.
    archive_ = testing::make_archive(testing::archive_kind("python-comment"), dir_);
    original_ = read_file(archive_);
    // The comment is the last field of the end record, so replacing it leaves this offset valid
    // for the whole test.
    record_ = testing::end_record_position(original_);
  }

  // Runs pkzip with `args` and standard input from a file holding `input`.
  Result run(const std::vector<std::string>& args, std::string_view input) {
    // A file holds all the input before run_pkzip starts in this same thread; with a pipe, input
    // larger than the pipe's buffer would block here with nobody reading.
    write_file(dir_.file("input"), input);
    const int in = open(dir_.file("input").c_str(), O_RDONLY);
    Result result = run_with_input(args, in);
    close(in);
    return result;
  }

  // `in` stays open and belongs to the caller, which lets tests pass a device, a directory or a
  // terminal. The output files are truncated at each call, so the result holds the text of this
  // run alone.
  Result run_with_input(const std::vector<std::string>& args, int in) {
    const int out = open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The views borrow from `args`, which must therefore live until run_pkzip returns.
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
    // ends_file is false both when old bytes remain behind a shorter comment and when the file is
    // shorter than the record states.
    EXPECT_TRUE(stated.ends_file);
    // Offset 20 of the end record is the two-byte comment length, so this covers the entries, the
    // central directory and the record's other fields; only the length and the comment may differ.
    EXPECT_EQ(bytes.substr(0, record_ + 20), original_.substr(0, record_ + 20));
    return stated.comment;
  }

  TempDir dir_;
  std::string archive_;
  std::string original_;
  std::uint64_t record_ = 0;
};

// Starts run_pkzip with `args` in a child process, in the working directory
// `directory`, with standard input from the file `input`, standard output
// discarded and standard error on `error_fd`; its process id. The child
// keeps no other descriptor of this process (nor its locks).
pid_t start_in_child(const std::string& directory, const std::vector<std::string>& args,
                     const std::string& input, int error_fd) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (dup2(error_fd, 2) < 0 || chdir(directory.c_str()) != 0) _exit(100);
  const int in = open(input.c_str(), O_RDONLY);
  const int devnull = open("/dev/null", O_WRONLY);
  if (in < 0 || devnull < 0 || dup2(in, 0) < 0 || dup2(devnull, 1) < 0) _exit(100);
  close_range(3, ~0U, 0);
  const std::vector<std::string_view> views(args.begin(), args.end());
  std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
  _exit(run_pkzip(views, Streams{0, 1, 2}, *host));
}

int status_of(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
      {{"-z", "--foo"}, kUsageError, "unknown option --foo"},
      {{"-z", "--"}, kCommentWritten, ""},
      {{"--"}, kUsageError, "nothing to do without -z"},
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
      EXPECT_EQ(result.err, "pkzip: " + std::string(c.message) +
                                "\nusage: pkzip [-k] -z [--] ARCHIVE <COMMENT\n"
                                "Try 'pkzip --help' for more information.\n");
      EXPECT_EQ(result.out, "");
    }
  }
}

// After "--" the next argument is the archive's name, also one that begins
// with "-"; before it, such a name is an option.
TEST_F(PkzipTest, TheEndOfTheOptionsLetsANameBeginWithADash) {
  const querno::testing::WorkingDirectory in_archive_directory(dir_.path());
  write_file(dir_.file("-a.zip"), original_);
  const Result refused = run({"-z", "-a.zip"}, "new comment");
  EXPECT_EQ(refused.status, kUsageError);
  const Result written = run({"-z", "--", "-a.zip"}, "new comment");
  EXPECT_EQ(written.status, kCommentWritten) << written.err;
  EXPECT_EQ(written.out, "-a.zip: comment set (11 bytes)\n");
  const Result trailing = run({"-z", "--", "-a.zip", "--"}, "other");
  EXPECT_EQ(trailing.status, kUsageError);
}

TEST_F(PkzipTest, RefusesFurtherArgumentsAndAMissingName) {
  // In order: an argument after the name, an option after the name, options without a name, and no
  // arguments at all.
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
  // 255 bytes, NUL among them: the comment has to be handled by its length, not as a C string.
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != 0x1A) every_byte.push_back(static_cast<char>(byte));
  }
  // The most that the two-byte length field of the end record can state.
  const std::string longest(65535, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::string comment;
  };
  // The literal with "after" is split because a hex escape takes in every hex digit that follows,
  // and "a" and "f" are hex digits. In the last case 100,000 bytes follow the Ctrl-Z, which must
  // not count towards the limit.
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
  // The first input is one byte too long. The second passes the limit long before its Ctrl-Z,
  // which therefore cannot rescue it.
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
  // /dev/zero never ends, so that case finishes only if reading stops once the limit is passed. A
  // directory can be opened for reading, but reading from it fails with EISDIR, whose text the
  // second message quotes.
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
  // comment() reads archive_, so it has to follow the rename.
  archive_ = host_name;
  std::string backslashed = dir_.path() + "\\MIXED CASE.ZIP";
  // The slashes of the directory path change too, so the whole name is in DOS form, with the file
  // name in upper case against the mixed case on disk.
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

// The archive written is the one whose whole name pkzip was given, in some
// letter case, never one whose 8.3 form that name is only (an archive
// renamed during a run, "zz.zip-20270102"); a directory of the name that
// stands in two other letter cases is no one of them; the spelling as given
// wins over its twins. What is not written keeps its bytes.
TEST_F(PkzipTest, WritesOnlyTheFileOfItsWholeName) {
  for (const char* directory : {"Sub", "sUB", "SUB"}) {
    ASSERT_EQ(mkdir(dir_.file(directory).c_str(), 0755), 0);
    write_file(dir_.file(std::string(directory) + "/a.zip"), original_);
  }
  write_file(dir_.file("zz.zip-20270102"), original_);
  write_file(dir_.file("abcdefghij"), original_);
  write_file(dir_.file("Mixed.Zip"), original_);
  struct Case {
    const char* name;     // given to pkzip, relative to dir_
    const char* written;  // the file that gets the comment; nullptr: none
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"zz.zip", nullptr, "No such file or directory"},
      {"ABCDEFGH.IJ", nullptr, "No such file or directory"},
      {"MIXED.ZIP", "Mixed.Zip", nullptr},
      {"SUB/a.zip", "SUB/a.zip", nullptr},
      {"sub/a.zip", nullptr, "more than one letter case"},
  };
  const int err = open(dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  write_file(dir_.file("comment"), "whole names");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(err, 0), 0);
    const int status =
        status_of(start_in_child(dir_.path(), {"-z", c.name}, dir_.file("comment"), err));
    const std::string said = read_file(dir_.file("err"));
    EXPECT_EQ(status, c.written != nullptr ? kCommentWritten : kFailed) << said;
    if (c.refusal != nullptr) {
      EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
    }
    for (const char* file :
         {"Sub/a.zip", "sUB/a.zip", "SUB/a.zip", "zz.zip-20270102", "abcdefghij", "Mixed.Zip"}) {
      const bool written = c.written != nullptr && std::string(file) == c.written;
      EXPECT_EQ(read_file(dir_.file(file)) == original_, !written) << file;
      write_file(dir_.file(file), original_);
    }
  }
  close(err);
}

TEST_F(PkzipTest, RefusesWhatItCannotReadWithCertaintyAndLeavesItAlone) {
  std::string multi_disk = original_;
  // Bytes 4 and 5 of the end record hold the number of this disk, which is 0 in an archive kept in
  // one file.
  multi_disk[record_ + 4] = 1;
  std::string short_comment = original_;
  // Raises the low byte of the length from 14 to 15 while 14 bytes of comment follow, so the
  // record claims one byte more than the file has.
  short_comment[record_ + 20] = static_cast<char>(original_[record_ + 20] + 1);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // In "directory lost" the last 200 bytes still include the whole end record (22 bytes and a
  // comment of 14), but the directory offset it states counts from the start of the full archive
  // and lies beyond this piece.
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
    // Set after write_file, which itself updates the date. A refused run must leave this old date
    // in place, so even rewriting the same bytes would be noticed.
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

// A link as the archive, as a directory on the way, or as the first
// directory of a relative path (as the driver names archives below the
// working directory): refused, and the file it leads to is left alone.
TEST_F(PkzipTest, NeverWritesThroughASymbolicLink) {
  ASSERT_EQ(mkdir(dir_.file("other").c_str(), 0755), 0);
  const std::string target = dir_.file("other/y.zip");
  write_file(target, original_);
  ASSERT_EQ(symlink(target.c_str(), dir_.file("link.zip").c_str()), 0);
  ASSERT_EQ(symlink("other", dir_.file("sub").c_str()), 0);
  ASSERT_EQ(mkdir(dir_.file("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../other", dir_.file("real/up").c_str()), 0);
  write_file(dir_.file("comment"), "new comment");
  const std::vector<std::vector<std::string>> command_lines = {
      {"-z", dir_.file("link.zip")},
      {"-z", dir_.file("sub/y.zip")},
      {"-z", dir_.file("real/up/y.zip")},
      {"-k", "-z", "sub\\y.zip"},
  };
  for (const std::vector<std::string>& args : command_lines) {
    SCOPED_TRACE(args.back());
    const int err = open(dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int status = status_of(start_in_child(dir_.path(), args, dir_.file("comment"), err));
    close(err);
    EXPECT_EQ(status, kFailed);
    EXPECT_NE(read_file(dir_.file("err")).find("symbolic link"), std::string::npos)
        << read_file(dir_.file("err"));
    EXPECT_EQ(read_file(target), original_);
  }
}

// A comment that would give the end record a second signature makes readers
// that look for the last one see another archive: refused, nothing changes.
TEST_F(PkzipTest, RefusesACommentThatHoldsTheEndRecordSignature) {
  const std::string signature("PK\5\6", 4);
  for (const std::string& comment :
       {signature, "see " + signature + " here", std::string(20000, 'x') + signature}) {
    SCOPED_TRACE(comment.size());
    write_file(archive_, original_);
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, archive_.c_str(), old_times, 0), 0);
    const Result result = run({"-k", "-z", archive_}, comment);
    EXPECT_EQ(result.status, kFailed);
    EXPECT_NE(result.err.find("end-of-central-directory signature"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(archive_), original_);
    struct stat info;
    ASSERT_EQ(stat(archive_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
  }
}

// What an interrupted run leaves, bytes after the comment or a comment that
// runs past the end of the file, is finished when the record of that change
// is there and vouches for those bytes: what a write of the change leaves,
// or what a failed step left, which the record noted. It is refused as
// foreign data when no record is there, or one of another end record,
// another file or another change, one that is empty or cut short, or one
// with a second name; so is data added after a change that left its record.
TEST_F(PkzipTest, FinishesOnlyItsOwnUnfinishedWork) {
  const std::string head = original_.substr(0, record_ + 20);
  const std::string old_tail = original_.substr(record_ + 20);
  const std::string length_zero = head + std::string(2, '\0');
  enum class Form { kWhole, kNoted, kEmpty, kCutShort, kLinked };
  struct Case {
    const char* name;
    std::string bytes;
    // The record: of the change from the tail `from` to the comment `to`,
    // in this form.
    std::string from;
    std::string to;
    Form form;
    int record_shift;     // the record names this much another end record
    bool other_file;      // the record names another file
    const char* refusal;  // nullptr: the run finishes the change
  };
  const std::vector<Case> cases = {
      {"the old comment after an empty one", length_zero + "an old comment", old_tail, "x",
       Form::kWhole, 0, false, nullptr},
      {"the new comment after an empty one", length_zero + "the new text", old_tail, "the new text",
       Form::kWhole, 0, false, nullptr},
      {"bytes after the whole comment", original_ + "new comm", old_tail + "new comm", "x",
       Form::kWhole, 0, false, nullptr},
      {"a comment past the end, noted", original_.substr(0, original_.size() - 3), old_tail, "x",
       Form::kNoted, 0, false, nullptr},
      {"a part of a write, noted", length_zero + "the new", old_tail, "the new text", Form::kNoted,
       0, false, nullptr},
      {"a part of a write, not noted", length_zero + "the new", old_tail, "the new text",
       Form::kWhole, 0, false, "7 bytes of unknown data"},
      {"no record", length_zero + "an old comment", "", "", Form::kWhole, 0, false,
       "14 bytes of unknown data"},
      {"a record of another end record", length_zero + "an old comment", old_tail, "x",
       Form::kWhole, 1, false, "14 bytes of unknown data"},
      {"a record of another file", original_ + "new comm", old_tail + "new comm", "x", Form::kWhole,
       0, true, "8 bytes of unknown data"},
      {"a record of another change", length_zero + "an old comment",
       std::string("\16\0another comment", 17), "x", Form::kWhole, 0, false,
       "14 bytes of unknown data"},
      {"an empty record", length_zero + "an old comment", old_tail, "x", Form::kEmpty, 0, false,
       "14 bytes of unknown data"},
      {"a record cut short", length_zero + "an old comment", old_tail, "x", Form::kCutShort, 0,
       false, "14 bytes of unknown data"},
      {"a record with a second name", length_zero + "an old comment", old_tail, "x", Form::kLinked,
       0, false, "14 bytes of unknown data"},
      {"data added after a finished change", head + std::string("\4\0done", 6) + "appended",
       old_tail, "done", Form::kWhole, 0, false, "8 bytes of unknown data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(archive_, c.bytes);
    struct stat info;
    ASSERT_EQ(stat(archive_.c_str(), &info), 0);
    const std::string name = change_record_name(info.st_dev, info.st_ino + (c.other_file ? 1 : 0),
                                                record_ + c.record_shift);
    std::string contents = change_record_contents({record_, c.from, c.to, 4096});
    if (c.form == Form::kNoted)
      contents += change_record_state(contents, c.bytes.substr(record_ + 20));
    if (c.form == Form::kEmpty) contents.clear();
    if (c.form == Form::kCutShort) contents.resize(contents.size() - 5);
    if (!c.from.empty()) write_file(dir_.file(name), contents);
    if (c.form == Form::kLinked) {
      ASSERT_EQ(link(dir_.file(name).c_str(), dir_.file("second name").c_str()), 0);
    }
    const Result result = run({"-z", archive_}, "the new comment");
    if (c.refusal == nullptr) {
      EXPECT_EQ(result.status, kCommentWritten) << result.err;
      EXPECT_EQ(comment(), "the new comment");
      EXPECT_TRUE(testing::change_records(dir_.path()).empty());
    } else {
      EXPECT_EQ(result.status, kFailed);
      EXPECT_NE(result.err.find(c.refusal), std::string::npos) << result.err;
      EXPECT_TRUE(read_file(archive_) == c.bytes) << "the archive changed";
    }
    for (const std::string& left : testing::change_records(dir_.path())) {
      std::remove(dir_.file(left).c_str());
    }
    std::remove(dir_.file("second name").c_str());
  }
}

TEST_F(PkzipTest, RefusesWhatIsNotARegularFile) {
  const std::string fifo = dir_.file("fifo.zip");
  // Nobody has the other end open, so a plain blocking open for reading would hang here; the
  // refusal has to come without waiting for a writer.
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
  // A second hard link to the same inode. If pkzip put a new file in place of the old one, this
  // name would keep the old bytes, and the inode number and link count would differ.
  ASSERT_EQ(::link(archive_.c_str(), link.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(archive_.c_str(), &before), 0);
  // The second round finds the same 30,000-byte comment already in place, and the date must change
  // all the same.
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "-k" : "without -k");
    // The second element is the modification time; its 5,000 ns make a restore of whole seconds
    // alone fail the check.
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

using querno::testing::kNobodyId;

// Runs pkzip as the user "nobody" in a child process, with its standard
// error in `err_path` (opened before the switch); its status.
int run_as_nobody(const std::vector<std::string>& args, const std::string& input_path,
                  const std::string& err_path) {
  const int in = open(input_path.c_str(), O_RDONLY);
  const int devnull = open("/dev/null", O_WRONLY);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int status = querno::testing::run_as_nobody([&] {
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
    return run_pkzip(views, Streams{in, devnull, err}, *host);
  });
  close(in);
  close(devnull);
  close(err);
  return status;
}

// As "nobody", in a directory of root's: an archive nobody may not write, the
// date that only the owner may set back, and a change that needs the record
// of the change beside the archive, which nobody cannot make there, are
// refused and change nothing; a change within one page needs no record. In a
// directory nobody may write, the record comes and goes.
TEST_F(PkzipTest, RefusesWithoutTheRightsAndLeavesTheArchiveAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  struct Case {
    const char* name;
    mode_t directory_mode;
    mode_t archive_mode;
    std::vector<std::string> options;
    std::string comment;
    const char* refusal;  // nullptr: the comment is written
  };
  const std::vector<Case> cases = {
      {"not nobody's archive", 0755, 0644, {"-z"}, "by nobody", "Permission denied"},
      {"not nobody's date", 0755, 0666, {"-k", "-z"}, "by nobody", "cannot keep the file's date"},
      {"no room for the record",
       0755,
       0666,
       {"-z"},
       "by nobody",
       "cannot record the change beside the archive: Permission denied; the archive is unchanged"},
      {"one byte changes", 0755, 0666, {"-z"}, "An old comment", nullptr},
      {"the record beside it", 0777, 0666, {"-z"}, "by nobody", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(archive_, original_);
    ASSERT_EQ(chmod(dir_.path().c_str(), c.directory_mode), 0);
    ASSERT_EQ(chmod(archive_.c_str(), c.archive_mode), 0);
    write_file(dir_.file("input"), c.comment);
    std::vector<std::string> args = c.options;
    args.push_back(archive_);
    const int status = run_as_nobody(args, dir_.file("input"), dir_.file("err"));
    const std::string err = read_file(dir_.file("err"));
    if (c.refusal == nullptr) {
      EXPECT_EQ(status, kCommentWritten) << err;
      EXPECT_EQ(comment(), c.comment);
    } else {
      EXPECT_EQ(status, kFailed);
      EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
      EXPECT_EQ(read_file(archive_), original_);
    }
    EXPECT_TRUE(testing::change_records(dir_.path()).empty());
  }
}

// The system clears the set-user-ID and set-group-ID bits of a file that a
// user other than root writes: its owner gets them back, after a change in
// one write and after one through the record alike.
TEST_F(PkzipTest, TheOwnerKeepsTheSetUserAndGroupIdBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(chown(archive_.c_str(), kNobodyId, kNobodyId), 0);
  for (const std::string& text : {std::string("An old comment!"), std::string(9000, 'c')}) {
    SCOPED_TRACE(text.size());
    ASSERT_EQ(chmod(archive_.c_str(), 06755), 0);
    write_file(dir_.file("input"), text);
    const int status = run_as_nobody({"-k", "-z", archive_}, dir_.file("input"), dir_.file("err"));
    EXPECT_EQ(status, kCommentWritten) << read_file(dir_.file("err"));
    EXPECT_EQ(comment(), text);
    struct stat info;
    ASSERT_EQ(stat(archive_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 06755u);
  }
}

// A file with no write permission bit is read-only for everyone: root, who
// could write it anyway, and its owner, who could give the bit back.
TEST_F(PkzipTest, RefusesAWriteProtectedArchive) {
  struct Case {
    mode_t mode;
    bool as_nobody;
  };
  for (const Case& c :
       {Case{0444, false}, Case{0400, false}, Case{0555, false}, Case{0444, true}}) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.as_nobody ? " as its owner nobody" : ""));
    if (c.as_nobody && geteuid() != 0) continue;
    write_file(archive_, original_);
    ASSERT_EQ(chmod(archive_.c_str(), c.mode), 0);
    write_file(dir_.file("input"), "new comment");
    Result result;
    if (c.as_nobody) {
      ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
      ASSERT_EQ(chown(archive_.c_str(), kNobodyId, kNobodyId), 0);
      result.status = run_as_nobody({"-z", archive_}, dir_.file("input"), dir_.file("err"));
      result.err = read_file(dir_.file("err"));
    } else {
      result = run({"-z", archive_}, "new comment");
    }
    // Only root gets as far as the check of the bits.
    const bool root = geteuid() == 0 && !c.as_nobody;
    EXPECT_EQ(result.status, kFailed);
    EXPECT_NE(result.err.find(root ? "write-protected" : "Permission denied"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(archive_), original_);
    ASSERT_EQ(chmod(archive_.c_str(), 0644), 0);
  }
}

TEST_F(PkzipTest, SaysHowToEndTheCommentOnATerminal) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  // Its other side can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const std::string typed = "typed comment\n\x04";  // Ctrl-D at the start of a line ends it
  // The terminal holds the typed line and the Ctrl-D until the run reads them, so no second thread
  // has to type. Of these 15 bytes, 14 reach the comment.
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const Result result = run_with_input({"-z", archive_}, terminal);
  close(terminal);
  close(master);
  EXPECT_EQ(result.status, kCommentWritten) << result.err;
  EXPECT_NE(result.err.find("Ctrl-D"), std::string::npos) << result.err;
  EXPECT_EQ(comment(), "typed comment\n");
  // The hint depends on the input being a terminal; with a file the error stream stays empty.
  EXPECT_EQ(run({"-z", archive_}, "from a file").err, "");
}

// A run of pkzip -z on the archive, started while `holder` holds its lock,
// with the comment "after the wait": once it has said that it waits.
struct WaitingRun {
  pid_t child = -1;
  std::string note;  // its first line on standard error
};

WaitingRun start_waiting_run(const TempDir& dir, const std::string& archive) {
  write_file(dir.file("comment"), "after the wait");
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return {};
  WaitingRun run;
  run.child = start_in_child(dir.path(), {"-z", archive}, dir.file("comment"), err[1]);
  close(err[1]);
  char c = 0;
  while (run.note.find('\n') == std::string::npos && read(err[0], &c, 1) == 1) {
    run.note.push_back(c);
  }
  close(err[0]);
  return run;
}

// A run that finds the archive locked by another says so and waits; the
// archive is untouched until the lock is released, then the run finishes.
// The note, not the clock, tells that the run is waiting.
TEST_F(PkzipTest, WaitsForTheRunThatHoldsTheArchive) {
  const int holder = open(archive_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const WaitingRun waiting = start_waiting_run(dir_, archive_);
  EXPECT_NE(waiting.note.find("waiting for another run"), std::string::npos) << waiting.note;
  EXPECT_EQ(read_file(archive_), original_);
  close(holder);
  EXPECT_EQ(status_of(waiting.child), kCommentWritten);
  EXPECT_EQ(comment(), "after the wait");
}

// A lock that another process holds for longer than the bound of the wait
// (anyone who may read the archive can take it): the run waits out the
// whole bound, gives up, says why, and leaves the archive as it was. The
// pauses are counted, not slept.
TEST_F(PkzipTest, GivesUpOnALockThatIsHeldTooLong) {
  int lock_waited_ms = 0;
  Result result;
  {
    platform::FaultInjector faults;
    faults.replace<&platform::SystemCalls::flock>([](int, int) {
      errno = EWOULDBLOCK;
      return -1;
    });
    faults.replace<&platform::SystemCalls::poll>([&](pollfd*, nfds_t, int timeout_ms) {
      lock_waited_ms += timeout_ms;
      return 0;
    });
    result = run({"-k", "-z", archive_}, "new comment");
  }
  EXPECT_EQ(result.status, kFailed);
  EXPECT_NE(result.err.find("waiting for another run"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("another process still holds the archive's lock after 5 seconds; "
                            "the archive is not changed"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(lock_waited_ms, kLockWaitMilliseconds);
  EXPECT_EQ(read_file(archive_), original_);
}

// The run that held the lock may change the archive meanwhile: the waiting
// run reads it as that run left it, here with a comment of another length,
// and sets its own comment on that.
TEST_F(PkzipTest, AfterTheWaitTakesTheArchiveAsTheOtherRunLeftIt) {
  const int holder = open(archive_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const WaitingRun waiting = start_waiting_run(dir_, archive_);
  ASSERT_NE(waiting.note.find("waiting for another run"), std::string::npos) << waiting.note;
  const std::string longer(3000, 'L');
  std::string changed = original_.substr(0, record_ + 20);
  changed += {static_cast<char>(longer.size() & 0xFF), static_cast<char>(longer.size() >> 8)};
  changed += longer;
  ASSERT_EQ(pwrite(holder, changed.data(), changed.size(), 0),
            static_cast<ssize_t>(changed.size()));
  close(holder);
  EXPECT_EQ(status_of(waiting.child), kCommentWritten);
  EXPECT_EQ(comment(), "after the wait");
}

}  // namespace
}  // namespace querno::pkzip
