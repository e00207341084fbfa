// What the user meets when something goes wrong: the questions of the
// recovery, the retry of the failed step, the fatal report with the end pause,
// the usage text, and the break key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;

// The CR LF belongs to the comment: the archive's comment is later compared with this string byte
// for byte, so a changed line ending would fail the test.
const std::string kComment = "The comment\r\n";

// Rows count from 1, which leaves 0 free to mean that no row was found. Searching backwards from
// position 0 can match only at the start of the row, so text further along does not count.
int row_starting_with(const PtySession& session, const std::string& text) {
  for (int row = 1; row <= session.screen().rows(); ++row) {
    if (session.row_text(row).rfind(text, 0) == 0) return row;
  }
  return 0;
}

// Rows holding `text` whose first character of it is readable (not black).
int visible_rows_with(const PtySession& session, const std::string& text) {
  int count = 0;
  for (int row = 1; row <= session.screen().rows(); ++row) {
    // Offsets in the string count from 0 and cells from 1, so text found at offset 0 is checked at
    // cell 1. Only the first occurrence in a row is looked at, and a row counts once however often
    // it holds the text.
    std::size_t at = session.full_row_text(row).find(text);
    if (at == std::string::npos) continue;
    if (session.cell(row, static_cast<int>(at) + 1).foreground != ansi_colour(0)) ++count;
  }
  return count;
}

// Row of the first readable `text`, or 0.
int visible_row_with(const PtySession& session, const std::string& text) {
  // Rows are tried from the top, so the topmost readable match wins and a black copy above it is
  // passed over.
  for (int row = 1; row <= session.screen().rows(); ++row) {
    std::size_t at = session.full_row_text(row).find(text);
    if (at == std::string::npos) continue;
    if (session.cell(row, static_cast<int>(at) + 1).foreground != ansi_colour(0)) return row;
  }
  return 0;
}

// The end pause takes no key for a moment and discards what came meanwhile:
// a key typed at once is lost, one typed after the moment ends the program.
void answer_end_pause(PtySession& session) {
  // Call this only once the pause text is on the screen, because the moment is measured from
  // there. The "x" must leave the program running 100 ms later; the "q" follows some 800 ms after
  // the "x", when a key counts again.
  session.send("x");
  session.pump(std::chrono::milliseconds(100));
  EXPECT_TRUE(session.running()) << "a key typed during the pause is discarded";
  session.pump(std::chrono::milliseconds(700));
  session.send("q");
}

// An interpreter that waits before the listing command until the file "go"
// exists, then hands every command to the real one; so that a test can look
// at the screen as the check left it.
std::string write_pausing_interpreter(const TempDir& dir) {
  return write_interpreter_before_cmdshell(dir, "pausing.sh",
                                           "dir*) while [ ! -f go ]; do sleep 0.02; done ;;");
}

class RecoveryTest : public ::testing::Test {
 protected:
  // Every test of the fixture has a good comment file at hand, so a question arises only from the
  // arguments a test passes.
  void SetUp() override { write_file(dir.file("CMT.TXT"), kComment); }

  void start(const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {}) {
    start_querno(session, dir.path(), arguments, environment);
  }

  // Members are destroyed in reverse order, so the session goes before the directory its program
  // works in. Keep this order.
  TempDir dir;
  PtySession session;
};

TEST_F(RecoveryTest, MissingCommentFileThenAGoodNameShowsTheListingOnceAndRuns) {
  make_zip_with_infozip(dir.path(), "one.zip");
  start({"MISSING.TXT"}, {"COMSPEC=" + write_pausing_interpreter(dir)});
  ASSERT_TRUE(session.wait_for_text("Enter a path\\filename here:")) << session.screen_text();

  EXPECT_EQ(session.row_text(1), "QUERNO");
  EXPECT_EQ(session.cell(1, 1).foreground, ansi_colour(4));
  int question = row_starting_with(session, "Your specified comment file was not found");
  ASSERT_GT(question, 0);
  EXPECT_EQ(session.full_row_text(question).substr(0, 42),
            "Your specified comment file was not found ");
  EXPECT_EQ(session.cell(question, 1).foreground, ansi_colour(11));
  EXPECT_EQ(session.row_text(question + 1), "Hit [Enter] to Exit, or");
  EXPECT_EQ(session.cell(question + 2, 1).foreground, ansi_colour(11));
  EXPECT_GE(session.bell_count(), 1);
  EXPECT_EQ(visible_rows_with(session, "Bytes free"), 0) << "the first probe is invisible";

  session.send("cmt.txt\r");
  ASSERT_TRUE(session.wait_until([&] { return visible_rows_with(session, "Bytes free") > 0; }))
      << session.screen_text();
  session.pump(std::chrono::milliseconds(100));
  EXPECT_EQ(visible_rows_with(session, "Bytes free"), 1) << session.screen_text();
  EXPECT_EQ(visible_rows_with(session, "CMT     .TXT"), 1) << session.screen_text();
  int listing = visible_row_with(session, "CMT     .TXT");
  ASSERT_GT(listing, 0);
  // 7 on 0: the terminal's own colours.
  EXPECT_EQ(session.cell(listing, 1).foreground, kDefaultColour);

  write_file(dir.file("go"), "");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  EXPECT_GT(row_starting_with(session, "Querno Processed  1 ZIP files"), 0);
  EXPECT_EQ(zip_comment(dir.file("one.zip")), kComment);
}

// The readable listing of a pattern typed at the question, on 80 columns:
// four matches fill a row and leave an empty line before the free space, five
// run onto a second row.
TEST_F(RecoveryTest, TheRetriedProbeListsFourOrFiveMatchesInRowsOfFourCells) {
  // Each round has its own directory and session, so the files of one cannot show up in the
  // listing of the other.
  for (bool fifth : {false, true}) {
    SCOPED_TRACE(fifth ? "five matches" : "four matches");
    TempDir here;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "CMT.TXT"}) write_file(here.file(name), "");
    if (fifth) write_file(here.file("D.TXT"), "");
    PtySession probing;
    // No "go" is ever written here, so the script keeps the listing command waiting and the screen
    // unchanged for the checks below.
    start_querno(probing, here.path(), {"MISSING.TXT"},
                 {"COMSPEC=" + write_pausing_interpreter(here)});
    ASSERT_TRUE(probing.wait_for_text("Enter a path\\filename here:")) << probing.screen_text();
    probing.send("*.txt\r");
    ASSERT_TRUE(probing.wait_until([&] { return visible_rows_with(probing, "Bytes free") > 0; }))
        << probing.screen_text();
    int row = visible_row_with(probing, "A       .TXT");
    ASSERT_GT(row, 0) << probing.screen_text();
    // A cell takes 12 characters and 6 blanks. The fourth starts at column 55 and ends at 66; a
    // fifth would start at 73 and end at 84, past the 80 columns.
    EXPECT_EQ(probing.row_text(row),
              "A       .TXT      B       .TXT      C       .TXT      CMT     .TXT");
    EXPECT_EQ(probing.row_text(row + 1), fifth ? "D       .TXT" : "");
    // The free space is two rows below the first cells in both rounds: after the empty line with
    // four matches, after the row of D.TXT with five.
    EXPECT_THAT(probing.row_text(row + 2), ::testing::EndsWith(" Bytes free"));
    EXPECT_EQ(probing.row_text(row - 1).rfind("C:\\", 0), 0u) << "the heading";
  }
}

TEST_F(RecoveryTest, ABadNameTypedEndsWithTheFatalReportAndThePause) {
  start({"MISSING.TXT"});
  ASSERT_TRUE(session.wait_for_text("Enter a path\\filename here:")) << session.screen_text();
  session.send("ALSO.NOT\r");
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen_text();
  int report =
      row_starting_with(session, "File not found in line 0 of module QUERNO   at address ");
  ASSERT_GT(report, 0) << session.screen_text();
  EXPECT_EQ(session.row_text(report + 1), "");
  EXPECT_EQ(session.row_text(report + 2), "Hit any key to return to system");
  // The nested check probed in black on black; the report and the pause are
  // readable all the same.
  for (int row : {report, report + 2}) {
    EXPECT_EQ(session.cell(row, 1).foreground, kDefaultColour) << session.row_text(row);
    EXPECT_EQ(session.cell(row, 20).foreground, kDefaultColour) << session.row_text(row);
    EXPECT_EQ(session.cell(row, 1).background, kDefaultColour) << session.row_text(row);
  }
  answer_end_pause(session);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 53);
}

TEST_F(RecoveryTest, SwitchBeforeTheNameGivesTheUsageAndCode64WithoutPause) {
  start({"/s", "comment.fil"});
  // No key is sent, so a program that stopped for a pause would not exit and this wait would fail.
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 64);
  int aborting = row_starting_with(session, "Unknown Error -- Aborting");
  ASSERT_GT(aborting, 0) << session.screen_text();
  EXPECT_EQ(session.cell(aborting, 1).foreground, ansi_colour(11));
  const char* usage[] = {"Querno - Usage:",
                         "QUERNO [d:\\path\\comment.fil] [/s]",
                         "",
                         "If you are using the /s parameter, the comment.fil",
                         "MUST be first! If the command line is [/s comment.fil],",
                         "you will see this message.The / s parameter may be",
                         "used with OR without a filename.",
                         "",
                         "Error code: 64"};
  // The bound must match the number of entries in the array. The last row repeats the exit status
  // checked above.
  for (int line = 0; line < 9; ++line) {
    EXPECT_EQ(session.row_text(aborting + 1 + line), usage[line]);
  }
  EXPECT_EQ(session.cell(aborting + 1, 1).foreground, ansi_colour(3));
  EXPECT_EQ(row_starting_with(session, "Hit any key"), 0);
}

TEST_F(RecoveryTest, ACommentFileOnADriveThatDoesNotExistGivesTheUsageAndCode68) {
  start({"D:CMT.TXT"});
  // Nothing is typed in this test: a missing drive, unlike a missing file, has to end the program
  // without a question.
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 68);
  EXPECT_GT(row_starting_with(session, "Unknown Error -- Aborting"), 0) << session.screen_text();
  EXPECT_GT(row_starting_with(session, "Error code: 68"), 0);
  EXPECT_EQ(visible_rows_with(session, "Bytes free"), 0) << "the probe wrote nothing";
}

TEST_F(RecoveryTest, AnEmptyAnswerEndsAtOnceWithoutPause) {
  start({});
  ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here:")) << session.screen_text();
  int first = row_starting_with(session, "No file listed for comments");
  ASSERT_GT(first, 0);
  EXPECT_EQ(session.cell(first, 1).foreground, ansi_colour(12));
  EXPECT_EQ(session.row_text(first + 1), "Hit [Enter] to Exit, or");
  EXPECT_EQ(session.cell(first + 1, 1).foreground, ansi_colour(3));
  session.send("\r");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(row_starting_with(session, "Hit any key"), 0);
}

TEST_F(RecoveryTest, BreakAtThePromptWritesBreakBehindTheTextAndPauses) {
  start({});
  ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here:"));
  // The break byte has to stay last in the literal, since a hex escape also swallows any hex
  // digits that follow it.
  session.send("abc\x03");
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen_text();
  int prompt = row_starting_with(session, "Enter a FILENAME here: abc*Break*");
  ASSERT_GT(prompt, 0) << session.screen_text();
  EXPECT_EQ(session.row_text(prompt + 1), "Hit any key to return to system");
  answer_end_pause(session);
  ASSERT_TRUE(session.wait_for_exit());
  // 130 is 128 plus 2, the number of SIGINT, as a shell reports it.
  EXPECT_EQ(session.exit_status(), 130);
  EXPECT_TRUE(session.cursor().visible);
}

TEST_F(RecoveryTest, ReportAndNoPauseWhenOutputIsRedirected) {
  // The options are filled in by hand because start() has no way to name an output file.
  PtyOptions options;
  options.argv = {program_path("querno"), "MISSING.TXT"};
  options.working_directory = dir.path();
  options.stdout_file = dir.file("out.txt");
  session.start(options);
  // The prompt goes to the redirected output; the typing shows on the screen.
  ASSERT_TRUE(session.wait_until([&] {
    return read_file(dir.file("out.txt")).find("Enter a path\\filename here: ") !=
           std::string::npos;
  }));
  session.send("NOPE.TXT\r");
  ASSERT_TRUE(session.wait_for_text("NOPE.TXT")) << session.screen_text();
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 53);
  std::string out = read_file(dir.file("out.txt"));
  EXPECT_THAT(out, HasSubstr("\r\nFile not found in line 0 of module QUERNO   at address "));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Hit any key")));
}

// A disk that really is write-protected: a tmpfs in a private mount
// namespace, made read-only while the archiver commands run and writable
// again from outside once the question has been seen.
TEST(WriteProtectedDiskTest, TheDeletionWaitsForAKeyAndIsRetriedUntilTheDiskIsWritable) {
  if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root and mount namespaces";
  }
  TempDir dir;
  std::string disk = dir.file("disk");
  shell(dir.path(), "mkdir disk");
  std::string interpreter = dir.file("protecting.sh");
  write_file(interpreter,
             "#!/bin/sh\n"
             "case \"$2\" in pkzip*) mount -o remount,ro '" +
                 disk +
                 "' ;; esac\n"
                 "exec '" +
                 program_path("cmdshell") + "' \"$@\"\n");
  shell(dir.path(), "chmod +x protecting.sh");
  std::string setup = "mount -t tmpfs -o size=4m tmpfs '" + disk + "' && cd '" + disk +
                      "' && printf 'The comment\\r\\n' > CMT.TXT && echo x > x.txt && "
                      "zip -q one.zip x.txt && echo $$ > '" +
                      dir.file("pid") + "' && exec '" + program_path("querno") + "' CMT.TXT";
  PtySession session;
  PtyOptions options;
  options.argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", setup};
  options.environment = {"COMSPEC=" + interpreter};
  session.start(options);

  ASSERT_TRUE(session.wait_for_text("Press any key to Continue")) << session.screen_text();
  session.send("k");  // still protected: the question comes again
  auto questions = [&] {
    std::string screen = session.screen_text();
    int count = 0;
    for (std::size_t at = screen.find("Press any key to Continue"); at != std::string::npos;
         at = screen.find("Press any key to Continue", at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(session.wait_until([&] { return questions() == 2; })) << session.screen_text();
  std::string pid = read_file(dir.file("pid"));
  pid.erase(pid.find_last_not_of("\n") + 1);
  shell(dir.path(), "nsenter -t " + pid + " -m mount -o remount,rw '" + disk + "'");
  session.send("k");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  // The archiver met the protected disk too: that archive was not changed.
  EXPECT_EQ(session.exit_status(), 1) << session.screen_text();
  EXPECT_GT(row_starting_with(session, "Querno Processed  1 ZIP files"), 0)
      << session.screen_text();
}

// A read-only disk and Ctrl-C at the question: the run ends as the break at a
// prompt does, standard error has said what is read-only, and nothing is
// left in the terminal's input for the shell that reads after querno. For
// root, the disk made read-only while the archiver runs (the deletion of
// dir.dat fails); for a normal user, one that is read-only from the start
// (the listing cannot be written).
TEST(WriteProtectedDiskTest, CtrlCAtTheQuestionEndsTheRunWithTheBreak) {
  if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root and mount namespaces";
  }
  for (const bool normal_user : {false, true}) {
    SCOPED_TRACE(normal_user ? "a normal user" : "root");
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
    const std::string disk = dir.file("disk");
    shell(dir.path(), "mkdir disk");
    const std::string querno = copy_programs_for_everyone(dir.file("bin"));
    const std::string interpreter = write_interpreter_before_cmdshell(
        dir, "protecting.sh", "pkzip*) mount -o remount,ro '" + disk + "' ;;");
    const std::string run =
        normal_user ? "mount -o remount,ro . && " + as_normal_user("exec '" + querno + "' CMT.TXT")
                    : "COMSPEC='" + interpreter + "' '" + querno + "' CMT.TXT";
    const std::string setup =
        "mount -t tmpfs -o size=4m,mode=0755 tmpfs '" + disk + "' && cd '" + disk +
        "' && printf 'The comment\\r\\n' > CMT.TXT && echo x > x.txt && zip -q one.zip x.txt && "
        "{ " +
        run + "; }; echo status=$?; IFS= read -r line; printf 'left=[%s]\\n' \"$line\"";
    PtySession session;
    PtyOptions options;
    options.argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", setup};
    session.start(options);

    ASSERT_TRUE(session.wait_for_text("Press any key to Continue")) << session.screen_text();
    // The notice, which may run over two rows.
    std::string joined = session.screen_text();
    std::erase(joined, '\n');
    const std::string named =
        normal_user ? "cmdshell: cannot create the output file dir.dat: Read-only file system"
                    : "querno: cannot delete " + disk + "/dir.dat: Read-only file system";
    EXPECT_NE(joined.find(named), std::string::npos) << session.screen_text();
    session.send("\x03");
    ASSERT_TRUE(session.wait_for_text("*Break*")) << session.screen_text();
    answer_end_pause(session);
    ASSERT_TRUE(session.wait_for_text("status=")) << session.screen_text();
    ASSERT_TRUE(session.wait_until([&] { return !session.input_on_the_way(); }));
    session.send("\r");
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
    EXPECT_GT(row_starting_with(session, "status=130"), 0) << session.screen_text();
    EXPECT_GT(row_starting_with(session, "left=[]"), 0) << session.screen_text();
    EXPECT_EQ(row_starting_with(session, "Querno Processed"), 0) << session.screen_text();
  }
}

}  // namespace
}  // namespace querno::testing
