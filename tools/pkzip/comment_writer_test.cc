// The crash rule and the failure rule of the writes, on real archives judged
// by the independent readers, for pkzip on its own and, for deaths, inside
// querno's interpreter. A fault injector counts the calls that change
// the archive or its directory (pwrite, ftruncate, futimens, the creation of
// the change record); a child process running
// pkzip dies at any one of them (before it, or after a part of a write that
// ends at a page boundary, as the kernel leaves a killed write), or one of
// them fails with an errno. After a death, the next run finishes the job.
#include "tools/pkzip/comment_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/command_interpreter.h"
#include "platform/host_files.h"
#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "tools/builtin/builtin_interpreter.h"
#include "tools/pkzip/pkzip.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::pkzip {
namespace {

using platform::Fault;
using platform::FaultInjector;
using platform::real_system_calls;
using platform::SystemCalls;
using testing::archive_kind;
using testing::ArchiveKind;
using testing::TempDir;

constexpr int kDied = 99;

// What the fault injector does, counted over the calls that change the
// archive.
struct Faults {
  int die_at = 0;              // dies at this call (1-based); 0: never
  std::size_t die_after = 0;   // ... having written this much of it (a pwrite)
  int fail_at = 0;             // this call fails ...
  int fail_errno = 0;          // ... with this errno ...
  std::size_t fail_after = 0;  // ... having written this much of it (a pwrite)
  bool not_owner = false;      // geteuid() names another user than the archive's owner
  bool keep_nothing = false;   // pwrite and ftruncate report success and change nothing
};

// Every pwrite among the changing calls of a run: its number, size and offset.
struct Writes {
  std::vector<int> calls;
  std::vector<std::size_t> sizes;
  std::vector<off_t> offsets;
};

// Counts the changing calls in one series (pwrite, ftruncate, futimens, an
// open that creates a file), plans `set` on it, and notes each pwrite in
// `writes`.
void inject(FaultInjector& faults, const Faults& set, Writes& writes) {
  faults.count_together<&SystemCalls::pwrite, &SystemCalls::ftruncate, &SystemCalls::futimens,
                        &SystemCalls::openat>();
  // Only an open that creates a file changes anything.
  faults.count_only<&SystemCalls::openat>(
      [](int, const char*, int flags, mode_t) { return (flags & O_CREAT) != 0; });
  if (set.die_at > 0) {
    faults.fault_at<&SystemCalls::pwrite>(set.die_at, Fault{0, set.die_after, kDied});
  }
  if (set.fail_at > 0) {
    faults.fault_at<&SystemCalls::pwrite>(set.fail_at,
                                          Fault{set.fail_errno, set.fail_after, std::nullopt});
  }
  faults.replace<&SystemCalls::pwrite>(
      [&faults, &writes](int fd, const void* bytes, std::size_t count, off_t offset) {
        writes.calls.push_back(faults.calls<&SystemCalls::pwrite>());
        writes.sizes.push_back(count);
        writes.offsets.push_back(offset);
        return real_system_calls().pwrite(fd, bytes, count, offset);
      });
  if (set.not_owner) {
    faults.replace<&SystemCalls::geteuid>([] { return real_system_calls().geteuid() + 1; });
  }
  if (set.keep_nothing) {
    faults.replace<&SystemCalls::pwrite>(
        [](int, const void*, std::size_t count, off_t) { return static_cast<ssize_t>(count); });
    faults.replace<&SystemCalls::ftruncate>([](int, off_t) { return 0; });
  }
}

struct Outcome {
  int status = -1;
  int calls = 0;  // the changing calls
  Writes writes;
  std::string err;
};

// How pkzip runs: as the program does, or inside querno's interpreter,
// given its command line.
enum class Via { kProgram, kInterpreter };

// What querno's interpreter writes on standard error goes to `err`.
class ErrorFileConsole final : public platform::CommandConsole {
 public:
  explicit ErrorFileConsole(int err) : err_(err) {}
  int write(int fd, std::string_view bytes) override {
    return platform::write_all(fd == 2 ? err_ : fd, bytes);
  }
  void hand_over() override {}

 private:
  int err_;
};

// pkzip -k -z `archive` <`comment_file` >nul through the interpreter, which
// runs the archiver inside in place of the file "pkzip" in `dir`.
int run_through_interpreter(const std::string& archive, const std::string& comment_file, int err,
                            const TempDir& dir) {
  testing::write_file(dir.file("pkzip"), "#!/bin/sh\nexit 99\n");
  chmod(dir.file("pkzip").c_str(), 0755);
  builtin::BuiltinInterpreter interpreter;
  ErrorFileConsole console(err);
  return interpreter.run("pkzip -k -z " + archive + " <" + comment_file + " >nul", {dir.path(), {}},
                         console);
}

// Runs pkzip -k -z `archive` <`comment_file` in this process under `set`.
Outcome run_here(const std::string& archive, const std::string& comment_file, const Faults& set,
                 const TempDir& dir, Via via = Via::kProgram) {
  const int input = open(comment_file.c_str(), O_RDONLY);
  const int err = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int out = open("/dev/null", O_WRONLY);
  const std::vector<std::string_view> args = {"-k", "-z", archive};
  Outcome outcome;
  {
    std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
    FaultInjector faults;
    inject(faults, set, outcome.writes);
    outcome.status = via == Via::kInterpreter
                         ? run_through_interpreter(archive, comment_file, err, dir)
                         : run_pkzip(args, Streams{input, out, err}, *host);
    outcome.calls = faults.calls<&SystemCalls::pwrite>();
  }
  close(input);
  close(out);
  close(err);
  outcome.err = testing::read_file(dir.file("stderr"));
  return outcome;
}

// As run_here, in a child process that may die; the child's exit status.
int run_in_child(const std::string& archive, const std::string& comment_file, const Faults& set,
                 const TempDir& dir, Via via = Via::kProgram) {
  const pid_t child = fork();
  if (child == 0) _exit(run_here(archive, comment_file, set, dir, via).status);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One archive with its new comment, and what the readers said before.
struct Subject {
  std::string name;
  std::string password;
  std::string original;
  std::uint64_t record = 0;
  std::string old_comment;
  std::string new_comment;
  testing::ReaderVerdicts before;
};

Subject subject(const ArchiveKind& kind, const std::string& new_comment, const TempDir& dir) {
  Subject s;
  s.name = kind.name;
  s.password = kind.password;
  const std::string path = testing::make_archive(kind, dir);
  s.original = testing::read_file(path);
  s.record = testing::end_record_position(s.original);
  s.old_comment = testing::stated_comment(s.original, s.record).comment;
  s.new_comment = new_comment;
  s.before = testing::judge_all({path}, s.password)[0];
  return s;
}

// The comment that the record states in `bytes`, and whether everything
// before the comment-length field is as it was.
struct State {
  std::string comment;
  bool entries_intact = false;
};

State state_of(const Subject& s, const std::string& bytes) {
  const std::uint64_t kept = s.record + 20;
  return {testing::stated_comment(bytes, s.record).comment,
          bytes.size() >= kept && bytes.compare(0, kept, s.original, 0, kept) == 0};
}

bool starts(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The comment after a death is the old one, an empty one or the new one; a
// prefix of the old or the new one when the length field spans two pages.
void expect_known_comment(const Subject& s, const State& after) {
  if ((s.record + 21) % page_size() == 0) {
    EXPECT_TRUE(starts(s.old_comment, after.comment) || starts(s.new_comment, after.comment));
    return;
  }
  EXPECT_TRUE(after.comment == s.old_comment || after.comment.empty() ||
              after.comment == s.new_comment)
      << after.comment.size() << " bytes";
}

const std::vector<const char*> kKindsUnderTest = {
    "zip-deflated",  "zip-long-comment",      "zip-zip64-forced", "python-empty",
    "zip-sfx-plain", "zip-signature-comment", "zip-encrypted",    "bsdtar-stored",
};

std::vector<std::string> new_comments() {
  return {"", "a short comment\r\n", testing::text_comment(20000)};
}

// One archive and one new comment for the failure tests: the archive's copy
// to work on, the comment's file, and the outcome of a run without faults.
struct Trial {
  const Subject& s;
  const std::string& comment;
  const std::string& comment_file;
  const std::string& work;
  const Outcome& clean;
};

// The archives of the failure tests: one without and one with an old
// comment.
const std::vector<const char*> kFailureKinds = {"zip-deflated", "zip-long-comment"};

// Runs `check` for every new comment on each archive of `kinds`, each in
// `dir`, pkzip run `via`.
void for_each_trial(const TempDir& dir, const std::vector<const char*>& kinds, Via via,
                    const std::function<void(const Trial&)>& check) {
  for (const char* kind : kinds) {
    for (const std::string& comment : new_comments()) {
      const Subject s = subject(archive_kind(kind), comment, dir);
      SCOPED_TRACE(s.name + ", new comment of " + std::to_string(comment.size()) + " bytes");
      const std::string comment_file = dir.file("comment");
      testing::write_file(comment_file, comment);
      const std::string work = dir.file("work.zip");
      testing::write_file(work, s.original);
      const Outcome clean = run_here(work, comment_file, Faults(), dir, via);
      check(Trial{s, comment, comment_file, work, clean});
    }
  }
}

struct Stop {
  Faults faults;              // die_at and die_after
  bool between_calls = true;  // not inside a write
};

Faults dying_at(int call, std::uint64_t written) {
  Faults set;
  set.die_at = call;
  set.die_after = static_cast<std::size_t>(written);
  return set;
}

// Every stop of a run that made `clean.calls` changing calls: before each,
// and inside each write at each page boundary.
std::vector<Stop> stops_of(const Outcome& clean) {
  std::vector<Stop> stops;
  for (int call = 1; call <= clean.calls; ++call) stops.push_back({dying_at(call, 0), true});
  const Writes& writes = clean.writes;
  for (std::size_t w = 0; w < writes.sizes.size(); ++w) {
    const std::uint64_t offset = static_cast<std::uint64_t>(writes.offsets[w]);
    for (std::uint64_t boundary = (offset / page_size() + 1) * page_size();
         boundary < offset + writes.sizes[w]; boundary += page_size()) {
      stops.push_back({dying_at(writes.calls[w], boundary - offset), false});
    }
  }
  return stops;
}

// What a killed run left at `path`, judged by `verdict`: the readers that
// accepted the archive still do, the entries are untouched, the comment is
// one that expect_known_comment allows (any prefix inside a write), and the
// next run leaves exactly the new comment.
void expect_recoverable(const Subject& s, const std::string& path,
                        const testing::ReaderVerdicts& verdict, bool between_calls,
                        const std::string& comment_file, const TempDir& dir,
                        Via via = Via::kProgram) {
  EXPECT_TRUE(testing::no_reader_lost(s.before, verdict)) << describe(verdict);
  const State after = state_of(s, testing::read_file(path));
  EXPECT_TRUE(after.entries_intact);
  if (between_calls) expect_known_comment(s, after);
  const Outcome next = run_here(path, comment_file, Faults(), dir, via);
  EXPECT_EQ(next.status, kCommentWritten) << next.err;
  const std::string bytes = testing::read_file(path);
  EXPECT_TRUE(state_of(s, bytes).comment == s.new_comment);
  EXPECT_EQ(bytes.size(), s.record + 22 + s.new_comment.size());
}

TEST(CrashSafety, ADeathAtAnyWriteLeavesAnArchiveThatTheNextRunFinishes) {
  TempDir dir;
  for (const Via via : {Via::kProgram, Via::kInterpreter}) {
    SCOPED_TRACE(via == Via::kProgram ? "the program" : "inside querno's interpreter");
    for_each_trial(dir, kKindsUnderTest, via, [&](const Trial& t) {
      const Subject& s = t.s;
      ASSERT_EQ(t.clean.status, kCommentWritten) << t.clean.err;
      const std::vector<Stop> stops = stops_of(t.clean);
      std::vector<std::string> results;
      for (std::size_t i = 0; i < stops.size(); ++i) {
        results.push_back(dir.file("stop" + std::to_string(i) + ".zip"));
        testing::write_file(results.back(), s.original);
        EXPECT_EQ(run_in_child(results.back(), t.comment_file, stops[i].faults, dir, via), kDied);
      }
      const std::vector<testing::ReaderVerdicts> verdicts = testing::judge_all(results, s.password);
      for (std::size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE("died at call " + std::to_string(stops[i].faults.die_at) + " after " +
                     std::to_string(stops[i].faults.die_after) + " bytes");
        expect_recoverable(s, results[i], verdicts[i], stops[i].between_calls, t.comment_file, dir,
                           via);
      }
      EXPECT_TRUE(testing::change_records(dir.path()).empty());
    });
  }
}

struct Failure {
  int call;
  int error;
  std::size_t part;  // of a write, done before it fails
};

// Any changing call fails (a full disk, an I/O error), having written
// nothing or a part: the archive is byte-identical afterwards and keeps its
// date, the message names the failure, the status is kFailed. A run that
// does not own the archive first checks that the date can be kept: when that
// first call fails, nothing was written. The owner, who may always set the
// date, goes straight to the writes.
TEST(WriteFailures, AFailedCallLeavesTheArchiveAsItWas) {
  TempDir dir;
  for_each_trial(dir, kFailureKinds, Via::kProgram, [&](const Trial& t) {
    const Subject& s = t.s;
    const std::string& comment_file = t.comment_file;
    const std::string& work = t.work;
    for (bool not_owner : {false, true}) {
      SCOPED_TRACE(not_owner ? "not the owner" : "the owner");
      Faults plain;
      plain.not_owner = not_owner;
      testing::write_file(work, s.original);
      const Outcome clean = run_here(work, comment_file, plain, dir);
      ASSERT_EQ(clean.status, kCommentWritten) << clean.err;
      EXPECT_EQ(clean.calls, t.clean.calls + (not_owner ? 1 : 0));
      for (int call = 1; call <= clean.calls; ++call) {
        for (Failure failure : {Failure{call, ENOSPC, 0}, Failure{call, EIO, 4097}}) {
          SCOPED_TRACE("call " + std::to_string(call) + " fails: " + std::strerror(failure.error));
          testing::write_file(work, s.original);
          const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
          ASSERT_EQ(utimensat(AT_FDCWD, work.c_str(), old_times, 0), 0);
          Faults set = plain;
          set.fail_at = failure.call;
          set.fail_errno = failure.error;
          set.fail_after = failure.part;
          const Outcome failed = run_here(work, comment_file, set, dir);
          EXPECT_EQ(failed.status, kFailed);
          EXPECT_EQ(testing::read_file(work), s.original);
          struct stat info;
          ASSERT_EQ(stat(work.c_str(), &info), 0);
          EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
          EXPECT_NE(failed.err.find(std::strerror(failure.error)), std::string::npos) << failed.err;
          const char* expected =
              not_owner && call == 1 ? "cannot keep the file's date" : "unchanged";
          EXPECT_NE(failed.err.find(expected), std::string::npos) << failed.err;
          if (not_owner && call == 1) {
            EXPECT_EQ(failed.err.find("unchanged"), std::string::npos) << failed.err;
          }
        }
      }
    }
  });
}

// A file system that reports every write and truncation as done and keeps
// none of them: the change fails and says so, the archive is as it was,
// and no record is left. A comment that changes nothing needs nothing kept.
TEST(WriteFailures, AFileSystemThatKeepsNothingFailsTheChange) {
  TempDir dir;
  for_each_trial(dir, kFailureKinds, Via::kProgram, [&](const Trial& t) {
    testing::write_file(t.work, t.s.original);
    Faults set;
    set.keep_nothing = true;
    const Outcome outcome = run_here(t.work, t.comment_file, set, dir);
    EXPECT_EQ(testing::read_file(t.work), t.s.original);
    EXPECT_TRUE(testing::change_records(dir.path()).empty());
    if (t.comment == t.s.old_comment) {
      EXPECT_EQ(outcome.status, kCommentWritten) << outcome.err;
      return;
    }
    EXPECT_EQ(outcome.status, kFailed);
    EXPECT_NE(outcome.err.find("the file system did not keep the change: it reported the writes "
                               "as done, yet the archive does not hold them; the archive is "
                               "unchanged"),
              std::string::npos)
        << outcome.err;
  });
}

// A failure, then a death while the old tail is put back: the same as a
// death at any write.
TEST(CrashSafety, ADeathWhileRestoringLeavesAnArchiveThatTheNextRunFinishes) {
  TempDir dir;
  for_each_trial(dir, kFailureKinds, Via::kProgram, [&](const Trial& t) {
    const Subject& s = t.s;
    std::vector<std::string> results;
    for (int fail = 2; fail <= t.clean.calls; ++fail) {
      for (int die = fail + 1; die <= fail + 3; ++die) {
        results.push_back(dir.file("restore" + std::to_string(results.size()) + ".zip"));
        testing::write_file(results.back(), s.original);
        Faults set = dying_at(die, 0);
        set.fail_at = fail;
        set.fail_errno = ENOSPC;
        set.fail_after = 5000;
        const int status = run_in_child(results.back(), t.comment_file, set, dir);
        EXPECT_TRUE(status == kDied || status == kFailed) << status;
      }
    }
    const std::vector<testing::ReaderVerdicts> verdicts = testing::judge_all(results, s.password);
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE(results[i]);
      expect_recoverable(s, results[i], verdicts[i], true, t.comment_file, dir);
    }
    EXPECT_TRUE(testing::change_records(dir.path()).empty());
  });
}

}  // namespace
}  // namespace querno::pkzip
