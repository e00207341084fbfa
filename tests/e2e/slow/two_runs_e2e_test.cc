// Two runs of querno in one directory: a second run that starts while the
// first one's listing command walks a tree of 40,000 directories waits for
// the first one to end, so that neither reads the other's listing. And the
// lock of the directory held by another user, who may hold it for ever:
// the run waits for it only so long, then asks as for a write-protected
// disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kComment = "The comment\r\n";

TEST(TwoRunsTest, TheSecondRunWaitsForTheFirstAndNeitherReadsTheOthersListing) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), kComment);
  shell(dir.path(), "seq 1 40000 | sed 's|^|tree/|' | xargs mkdir -p");
  make_zip_with_infozip(dir.path(), "top.zip");
  make_zip_with_infozip(dir.path(), "tree/40000/deep.zip");
  PtySession first;
  PtySession second;
  start_querno(first, dir.path(), {"CMT.TXT", "/S"});
  // The first run's listing command has made dir.dat and walks the tree.
  ASSERT_TRUE(first.wait_until([&] { return file_exists(dir.file("dir.dat")); }))
      << first.screen_text();
  start_querno(second, dir.path(), {"CMT.TXT"});
  for (int turn = 0; turn < 600 && (first.running() || second.running()); ++turn) {
    first.pump(std::chrono::milliseconds(50));
    second.pump(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(first.wait_for_exit()) << first.screen_text();
  ASSERT_TRUE(second.wait_for_exit()) << second.screen_text();

  EXPECT_EQ(first.exit_status(), 0) << first.screen_text();
  EXPECT_THAT(first.screen_text(), HasSubstr("Querno Processed  2 ZIP files"));
  EXPECT_EQ(second.exit_status(), 0) << second.screen_text();
  EXPECT_THAT(second.raw_output(),
              HasSubstr("querno: waiting for another run of querno in this directory to end"));
  EXPECT_THAT(second.screen_text(), HasSubstr("Querno Processed  1 ZIP files"));
  for (const PtySession* run : {&first, &second}) {
    EXPECT_THAT(run->raw_output(), Not(HasSubstr("comment file was not found")));
  }
  EXPECT_EQ(zip_comment(dir.file("top.zip")), kComment);
  EXPECT_EQ(zip_comment(dir.file("tree/40000/deep.zip")), kComment);
  EXPECT_FALSE(file_exists(dir.file("dir.dat")));
}

// What the user does at the question that follows the wait.
struct HeldLockCase {
  const char* name;
  bool input_from_a_file;  // standard input an empty file, not the terminal
  bool lock_freed;         // the other user lets the lock go at the question
  std::string keys;        // typed at the question
  int status;
};

void PrintTo(const HeldLockCase& c, std::ostream* out) { *out << c.name; }

class HeldDirectoryLockTest : public ::testing::TestWithParam<HeldLockCase> {};

// The user nobody holds the lock of the directory, which needs only the
// right to read it, with flock(1). The run says that it waits, and for how
// long; after that it names the directory and the other process, makes no
// listing, and asks as for a write-protected disk: a key tries again, Ctrl-C
// ends the run with the break, and input from a file that ends ends it with
// 62. The run never ends with 0 without its work done.
TEST_P(HeldDirectoryLockTest, TheRunWaitsWithinABoundThenAsks) {
  const HeldLockCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  shell(dir.path(), "chmod 0755 . && mkdir work");
  const std::string work = dir.file("work");
  write_file(work + "/CMT.TXT", kComment);
  make_zip_with_infozip(work, "a.zip");
  write_file(dir.file("empty"), "");
  PtySession holder;
  PtyOptions holding;
  holding.argv = {
      "setpriv", "--reuid=nobody",           "--regid=nogroup", "--clear-groups", "flock", work,
      "-c",      "echo held; exec sleep 600"};
  holder.start(holding);
  ASSERT_TRUE(holder.wait_for_text("held")) << holder.screen_text();

  PtySession session;
  PtyOptions options;
  options.argv = {program_path("querno"), "CMT.TXT"};
  options.working_directory = work;
  if (c.input_from_a_file) options.stdin_file = dir.file("empty");
  session.start(options);
  ASSERT_TRUE(session.wait_until(
      [&] {
        return session.raw_output().find(
                   "querno: waiting for another run of querno in this directory to end, at most "
                   "30 seconds") != std::string::npos;
      },
      std::chrono::seconds(10)))
      << session.screen_text();
  if (!c.input_from_a_file) {
    ASSERT_TRUE(session.wait_for_text("Press any key to Continue", std::chrono::seconds(90)))
        << session.screen_text();
    EXPECT_FALSE(file_exists(work + "/dir.dat"));
    if (c.lock_freed) {
      holder.signal(SIGKILL);
      ASSERT_TRUE(holder.wait_for_exit());
    }
    session.send(c.keys);
    if (c.status == 130) {
      ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"))
          << session.screen_text();
      // Keys typed during the end pause's short pause are dropped.
      for (int tries = 0; tries < 50 && session.running(); ++tries) {
        session.pump(std::chrono::milliseconds(200));
        session.send("q");
      }
    }
  }
  ASSERT_TRUE(session.wait_for_exit(std::chrono::seconds(90))) << session.screen_text();

  EXPECT_EQ(session.exit_status(), c.status) << session.screen_text();
  EXPECT_THAT(session.raw_output(),
              HasSubstr("querno: another process still holds the lock of " + dos_path(work) +
                        " after 30 seconds; no listing is made"));
  const std::string lock_violation =
      "querno: the listing command \"dir *.zip /a-d /b >dir.dat\" in " + dos_path(work) +
      ": Permission denied (70)";
  if (c.status == 0) {
    EXPECT_THAT(session.screen_text(), HasSubstr("All done!"));
    EXPECT_THAT(session.raw_output(), Not(HasSubstr(lock_violation)));
  } else {
    EXPECT_THAT(session.raw_output(), HasSubstr(lock_violation));
  }
  EXPECT_EQ(zip_comment(work + "/a.zip"), c.status == 0 ? kComment : "");
  EXPECT_FALSE(file_exists(work + "/dir.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HeldDirectoryLockTest,
    ::testing::Values(HeldLockCase{"AKeyTriesAgainOnceTheLockIsFree", false, true, "x", 0},
                      HeldLockCase{"CtrlCEndsTheRun", false, false, "\x03", 130},
                      HeldLockCase{"InputThatEndsEndsTheRun", true, false, "", 62}),
    [](const ::testing::TestParamInfo<HeldLockCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace querno::testing
