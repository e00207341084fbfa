// --help and --version of the three programs on a terminal: the text alone on
// standard output, no terminal sequence, no file touched; and every other
// command line that begins with "--" is querno's comment-file name as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kComment = "Quarterly figures\r\n";
const char* const kPrograms[] = {"querno", "cmdshell", "pkzip"};

// A directory with an archive, a comment file and a planted listing file, so
// that a program that did its usual work would change it.
class ConventionalOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("CMT.TXT"), kComment);
    write_file(dir.file("dir.dat"), "ALPHA.ZIP\r\n");
    make_zip_with_infozip(dir.path(), "ALPHA.ZIP");
  }

  // Runs `program` with the one argument `option` on a terminal that already
  // shows a line, to its end. The terminal is tall enough for every text not
  // to scroll that line away.
  void run(PtySession& session, const std::string& program, const std::string& option) {
    PtyOptions options;
    options.rows = 60;
    options.argv = {program_path(program), option};
    options.working_directory = dir.path();
    options.preload = "earlier output\r\n";
    session.start(options);
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  }

  TempDir dir;
};

// `text` as the terminal receives it: the line discipline turns LF into CR LF.
std::string as_sent(const std::string& text) {
  std::string sent;
  for (char c : text) sent += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return sent;
}

TEST_F(ConventionalOptionsTest, HelpAndVersionWriteTheirTextAndNothingElse) {
  const TreeSnapshot before = tree_snapshot(dir.path());
  for (const std::string program : kPrograms) {
    for (const std::string option : {"--help", "--version"}) {
      SCOPED_TRACE(program + " " + option);
      PtySession session;
      run(session, program, option);
      EXPECT_EQ(session.exit_status(), 0);
      const std::string expected = shell_output(dir.path(), program_path(program) + " " + option);
      EXPECT_EQ(session.raw_output(), as_sent(expected));
      EXPECT_EQ(session.raw_output().find('\x1b'), std::string::npos);
      EXPECT_EQ(session.row_text(1), "earlier output");
      const std::string first_line =
          option == "--help" ? "Usage: " + program + " " : program + " " + QUERNO_VERSION + "\n";
      EXPECT_THAT(expected, StartsWith(first_line));
      if (option == "--help") {
        EXPECT_THAT(expected, HasSubstr("\nExit status: "));
      }
    }
  }
  EXPECT_THAT(snapshot_differences(before, tree_snapshot(dir.path())), IsEmpty());
}

TEST_F(ConventionalOptionsTest, AFailedWriteOfTheTextEndsWithStatusOne) {
  for (const std::string program : kPrograms) {
    for (const std::string option : {"--help", "--version"}) {
      const std::string status = shell_output(
          dir.path(), program_path(program) + " " + option + " >/dev/full 2>/dev/null; echo $?");
      EXPECT_EQ(status, "1\n") << program << " " << option;
    }
  }
}

// A command line that a helper refuses: what it refused, its usage line and
// where the help is, status 2, and nothing touched.
TEST_F(ConventionalOptionsTest, TheHelpersRefuseACommandLineTheyCannotUse) {
  struct Refusal {
    std::vector<std::string> argv;
    std::string error;
  };
  const std::string pkzip_usage =
      "usage: pkzip [-k] -z [--] ARCHIVE <COMMENT\nTry 'pkzip --help' for more information.\n";
  const std::string cmdshell_usage =
      "usage: cmdshell /C COMMAND-LINE\nTry 'cmdshell --help' for more information.\n";
  const std::vector<Refusal> refusals = {
      {{"pkzip", "--foo", "-z", "ALPHA.ZIP"}, "pkzip: unknown option --foo\n" + pkzip_usage},
      {{"pkzip", "-kx", "ALPHA.ZIP"}, "pkzip: unknown option -x\n" + pkzip_usage},
      {{"pkzip", "-z"}, "pkzip: no archive named\n" + pkzip_usage},
      {{"pkzip", "-z", "--"}, "pkzip: no archive named\n" + pkzip_usage},
      {{"cmdshell"}, "cmdshell: no command line\n" + cmdshell_usage},
      {{"cmdshell", "dir", "/b"},
       "cmdshell: the command line must follow /C, not dir\n" + cmdshell_usage},
  };
  const TreeSnapshot before = tree_snapshot(dir.path());
  for (Refusal refusal : refusals) {
    SCOPED_TRACE(refusal.argv.front() + " " +
                 (refusal.argv.size() > 1 ? refusal.argv[1] : std::string()));
    refusal.argv.front() = program_path(refusal.argv.front());
    const ProgramRun run = run_program(dir.path(), refusal.argv, kComment);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, refusal.error);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_THAT(snapshot_differences(before, tree_snapshot(dir.path())), IsEmpty());
}

// querno takes every other command line for the comment file's name, even
// one that begins with "--": a file of that name is the comment.
TEST_F(ConventionalOptionsTest, QuernoTakesOtherDashedArgumentsForTheCommentFile) {
  write_file(dir.file("--HELP.TXT"), "Dashed comment\r\n");
  PtySession session;
  start_querno(session, dir.path(), {"--help.txt"});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(zip_comment(dir.file("ALPHA.ZIP")), "Dashed comment\r\n");

  const std::vector<std::vector<std::string>> near_misses = {
      {"--HELP"}, {"--Version"}, {"--helpme"}, {"--"}, {"--help", "/s"}, {"--version", "x"},
  };
  for (const std::vector<std::string>& arguments : near_misses) {
    SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments.back() : ""));
    PtySession asking;
    start_querno(asking, dir.path(), arguments);
    EXPECT_TRUE(asking.wait_for_text("Your specified comment file was not found"))
        << asking.screen_text();
    EXPECT_EQ(asking.row_text(1), "QUERNO");
    asking.send("\r");
    ASSERT_TRUE(asking.wait_for_exit());
    EXPECT_EQ(asking.exit_status(), 0);
  }
}

}  // namespace
}  // namespace querno::testing
