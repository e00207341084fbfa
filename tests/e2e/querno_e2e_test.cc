// The whole program on a pseudo-terminal: the batch over real archives, and
// the exact commands it hands to its command interpreter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const std::string kComment = "Quarterly figures\r\nChecked and approved.\r\n";

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The row of the screen that starts with `text`, or 0.
int row_starting_with(const PtySession& session, const std::string& text) {
  for (int row = 1; row <= session.screen().rows(); ++row) {
    if (session.row_text(row).rfind(text, 0) == 0) return row;
  }
  return 0;
}

class QuernoRunTest : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir.file("CMT.TXT"), kComment); }

  void run_to_end(const std::vector<std::string>& arguments) {
    start_querno(session, dir.path(), arguments);
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  }

  TempDir dir;
  PtySession session;
};

TEST_F(QuernoRunTest, TwoArchivesGetTheCommentAndTheScreenShowsTheRun) {
  make_zip_with_infozip(dir.path(), "alpha.zip");
  make_zip_with_python(dir.path(), "BETA.ZIP");
  run_to_end({"CMT.TXT"});

  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  for (const char* archive : {"alpha.zip", "BETA.ZIP"}) {
    EXPECT_EQ(zip_comment(dir.file(archive)), kComment) << archive;
    EXPECT_TRUE(archive_is_sound(dir.file(archive))) << archive;
  }
  EXPECT_FALSE(exists(dir.file("dir.dat")));

  // The screen was cleared before the comment was shown.
  EXPECT_EQ(session.row_text(1), "Quarterly figures");
  EXPECT_EQ(session.row_text(2), "Checked and approved.");
  // The listing is sorted by bytes: upper case first.
  int pass = row_starting_with(session, "Adding Comments to: alpha.zip");
  ASSERT_GT(pass, 0) << session.screen_text();
  EXPECT_EQ(session.row_text(pass - 1), "Adding Comments to: BETA.ZIP");
  EXPECT_EQ(session.cell(pass, 1).foreground, ansi_colour(3));
  int summary = row_starting_with(session, "Querno Processed  2 ZIP files");
  ASSERT_EQ(summary, pass + 2) << session.screen_text();
  EXPECT_EQ(session.row_text(summary - 1), "");
  EXPECT_EQ(session.row_text(summary + 1), "All done!");
  EXPECT_EQ(session.cell(summary, 1).foreground, ansi_colour(12));
  EXPECT_EQ(session.cell(summary + 1, 1).foreground, ansi_colour(12));
  EXPECT_TRUE(session.cursor().visible);
  EXPECT_EQ(session.cursor().row, summary + 3);
}

TEST_F(QuernoRunTest, NoArchivesCountsZero) {
  run_to_end({"CMT.TXT"});
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_GT(row_starting_with(session, "Querno Processed  0 ZIP files"), 0)
      << session.screen_text();
  EXPECT_FALSE(exists(dir.file("dir.dat")));
}

TEST_F(QuernoRunTest, SwitchReachesArchivesInSubdirectories) {
  shell(dir.path(), "mkdir -p Sub/deeper");
  make_zip_with_infozip(dir.path(), "top.zip");
  make_zip_with_infozip(dir.path(), "Sub/middle.zip");
  make_zip_with_python(dir.path(), "Sub/deeper/low.zip");
  run_to_end({"cmt.txt", "/s"});

  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  for (const char* archive : {"top.zip", "Sub/middle.zip", "Sub/deeper/low.zip"}) {
    EXPECT_EQ(zip_comment(dir.file(archive)), kComment) << archive;
  }
  EXPECT_GT(row_starting_with(session, "Adding Comments to: Sub\\deeper\\low.zip"), 0)
      << session.screen_text();
  EXPECT_GT(row_starting_with(session, "Querno Processed  3 ZIP files"), 0);
}

TEST_F(QuernoRunTest, AnEarlierListingFileIsReplacedAndDeleted) {
  write_file(dir.file("dir.dat"), "stale.zip\r\nold.zip\r\n");
  make_zip_with_infozip(dir.path(), "fresh.zip");
  run_to_end({"CMT.TXT"});
  EXPECT_GT(row_starting_with(session, "Querno Processed  1 ZIP files"), 0)
      << session.screen_text();
  EXPECT_EQ(row_starting_with(session, "Adding Comments to: stale.zip"), 0);
  EXPECT_FALSE(exists(dir.file("dir.dat")));
}

TEST_F(QuernoRunTest, ArchiverCommandOf124CharactersRunsAnd125FailsWithCode5) {
  // "pkzip -k -z " + name + " <" + "CMT.TXT" + " >nul" is 26 + the name.
  std::string runs = std::string(94, 'r') + ".zip";
  make_zip_with_infozip(dir.path(), runs);
  run_to_end({"CMT.TXT"});
  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  EXPECT_EQ(zip_comment(dir.file(runs)), kComment);

  TempDir other;
  write_file(other.file("CMT.TXT"), kComment);
  std::string fails = std::string(95, 'f') + ".zip";
  make_zip_with_infozip(other.path(), fails);
  PtySession failing;
  start_querno(failing, other.path(), {"CMT.TXT"});
  ASSERT_TRUE(failing.wait_for_exit()) << failing.screen_text();
  EXPECT_EQ(failing.exit_status(), 5);
  EXPECT_GT(row_starting_with(failing, "Unknown Error -- Aborting"), 0) << failing.screen_text();
  EXPECT_GT(row_starting_with(failing, "Error code: 5"), 0);
  EXPECT_EQ(zip_comment(other.file(fails)), "");
  // The listing written before the failure stays on the disk.
  EXPECT_TRUE(exists(other.file("dir.dat")));
}

// Copied without cmdshell beside it, querno runs its commands in its own
// interpreter; an interpreter that COMSPEC= names and that cannot be started
// is named on standard error, with where it came from, and the run ends with
// the usage text and code 5.
TEST_F(QuernoRunTest, WithoutTheInterpreterProgramTheRunUsesItsOwnAndComspecNamesOne) {
  make_zip_with_infozip(dir.path(), "one.zip");
  const std::string querno = copy_programs_for_everyone(dir.file("alone"));
  std::filesystem::remove(dir.file("alone/cmdshell"));
  shell(dir.path(), "'" + querno + "' CMT.TXT </dev/null >out.txt 2>err.txt; echo $? >status.txt");
  EXPECT_EQ(read_file(dir.file("status.txt")), "0\n") << read_file(dir.file("err.txt"));
  EXPECT_EQ(zip_comment(dir.file("one.zip")), kComment);

  make_zip_with_infozip(dir.path(), "two.zip");
  shell(dir.path(), "COMSPEC='" + dir.file("alone/cmdshell") + "' '" + querno +
                        "' CMT.TXT </dev/null >out.txt 2>err.txt; echo $? >status.txt");
  EXPECT_EQ(read_file(dir.file("status.txt")), "5\n");
  EXPECT_EQ(read_file(dir.file("err.txt")),
            "querno: cannot start the command interpreter " + dir.file("alone/cmdshell") +
                " (named by COMSPEC=): No such file or directory\n"
                "querno: the listing command \"dir *.zip /a-d /b >dir.dat\" in " +
                dos_path(dir.path()) + ": Illegal function call (5)\n");
  EXPECT_THAT(read_file(dir.file("out.txt")), HasSubstr("Unknown Error -- Aborting"));
  EXPECT_EQ(zip_comment(dir.file("two.zip")), "");
}

// Each archive gets the comment file as it stands when its archiver command
// reads it: a file that changes during the run gives the later archives the
// new text. The run is held at the second archive, whose lock another
// process takes, while the file changes.
TEST_F(QuernoRunTest, TheCommentFileIsReadAnewForEachArchive) {
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) make_zip_with_python(dir.path(), name);
  const int holder = open(dir.file("b.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  start_querno(session, dir.path(), {"CMT.TXT"});
  ASSERT_TRUE(session.wait_for_text("waiting for another run")) << session.screen_text();
  write_file(dir.file("CMT.TXT"), "The second text\r\n");
  close(holder);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  EXPECT_EQ(zip_comment(dir.file("a.zip")), kComment);
  EXPECT_EQ(zip_comment(dir.file("b.zip")), "The second text\r\n");
  EXPECT_EQ(zip_comment(dir.file("c.zip")), "The second text\r\n");
}

TEST_F(QuernoRunTest, RedirectedOutputCarriesTheSameTextAsPlainBytes) {
  make_zip_with_infozip(dir.path(), "one.zip");
  PtyOptions options;
  options.argv = {program_path("querno"), "CMT.TXT"};
  options.working_directory = dir.path();
  options.stdout_file = dir.file("out.txt");
  session.start(options);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);
  std::string out = read_file(dir.file("out.txt"));
  EXPECT_EQ(out.rfind("QUERNO\r\nby Z.Ided\r\n\r\n", 0), 0u) << out;
  EXPECT_THAT(out, HasSubstr(kComment + "Adding Comments to: one.zip\r\n"));
  std::string tail = "\r\nQuerno Processed  1 ZIP files\r\nAll done!\r\n\r\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(out.find("\x1b"), std::string::npos) << "no control sequences in plain output";
  EXPECT_EQ(zip_comment(dir.file("one.zip")), kComment);
}

// Comment-file names that the probe finds through their 8.3 form or that hold
// a blank: the display and every archiver command open the same file.
struct AcceptedNameCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string file_on_disk;
};

void PrintTo(const AcceptedNameCase& c, std::ostream* out) { *out << c.name; }

class AcceptedNameTest : public ::testing::TestWithParam<AcceptedNameCase> {};

TEST_P(AcceptedNameTest, EveryArchiveGetsTheComment) {
  const AcceptedNameCase& c = GetParam();
  TempDir dir;
  write_file(dir.file(c.file_on_disk), kComment);
  make_zip_with_infozip(dir.path(), "one.zip");
  make_zip_with_python(dir.path(), "two.zip");
  PtySession session;
  start_querno(session, dir.path(), c.arguments);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  EXPECT_EQ(session.row_text(1), "Quarterly figures") << session.screen_text();
  for (const char* archive : {"one.zip", "two.zip"}) {
    EXPECT_EQ(zip_comment(dir.file(archive)), kComment) << archive;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, AcceptedNameTest,
    ::testing::Values(AcceptedNameCase{"Blank", {"my note.txt"}, "my note.txt"},
                      AcceptedNameCase{"BlankAndSwitch", {"my note.txt", "/s"}, "my note.txt"},
                      AcceptedNameCase{"LongExtension", {"x.text"}, "x.tex"},
                      AcceptedNameCase{"LongName", {"abcdefghij"}, "abcdefgh.ij"}),
    [](const ::testing::TestParamInfo<AcceptedNameCase>& param_info) {
      return param_info.param.name;
    });

// The commands that reach the interpreter, for typical command lines and
// listings. A recording interpreter stands in for the real one.
struct CommandCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string listing;
  std::vector<std::string> commands;
  std::string summary;
  std::string comment_file = "CMT.TXT";
};

// Keeps the test names readable where the cases are listed.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class DriverCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DriverCommandTest, CommandsAndCount) {
  TempDir dir;
  write_file(dir.file(GetParam().comment_file), kComment);
  std::string interpreter = write_recording_interpreter(dir, GetParam().listing);
  PtySession session;
  start_querno(session, dir.path(), GetParam().arguments, {"COMSPEC=" + interpreter});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  EXPECT_THAT(recorded_commands(dir), ElementsAreArray(GetParam().commands));
  EXPECT_GT(row_starting_with(session, GetParam().summary), 0) << session.screen_text();
  EXPECT_FALSE(exists(dir.file("dir.dat")));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, DriverCommandTest,
    ::testing::Values(
        CommandCase{"PlainName",
                    {"cmt.txt"},
                    "A.ZIP\r\nB.ZIP\r\n",
                    {"dir *.zip /a-d /b >dir.dat", "type CMT.TXT",
                     "pkzip -k -z A.ZIP <CMT.TXT >nul", "pkzip -k -z B.ZIP <CMT.TXT >nul"},
                    "Querno Processed  2 ZIP files"},
        CommandCase{
            "SwitchAfterABlankLeavesTheBlank",
            {"cmt.txt", "/s"},
            "A.ZIP\r\n",
            {"dir *.zip /a-d /b /S>dir.dat", "type CMT.TXT ", "pkzip -k -z A.ZIP <CMT.TXT  >nul"},
            "Querno Processed  1 ZIP files"},
        CommandCase{"SwitchGlued",
                    {"cmt.txt/S"},
                    "",
                    {"dir *.zip /a-d /b /S>dir.dat", "type CMT.TXT"},
                    "Querno Processed  0 ZIP files"},
        CommandCase{"CommaSplitsAnItemAndAnEmptyLineIsAPass",
                    {"CMT.TXT"},
                    "A.ZIP, B.ZIP\r\n\r\nC.ZIP",
                    {"dir *.zip /a-d /b >dir.dat", "type CMT.TXT",
                     "pkzip -k -z A.ZIP <CMT.TXT >nul", "pkzip -k -z B.ZIP <CMT.TXT >nul",
                     "pkzip -k -z  <CMT.TXT >nul", "pkzip -k -z C.ZIP <CMT.TXT >nul"},
                    "Querno Processed  4 ZIP files"},
        CommandCase{
            "NamesThatWouldSplitTheCommandAreQuoted",
            {"CMT.TXT"},
            "\"MY FILE.ZIP\"\r\nX>Y.ZIP\r\nA;B.ZIP\r\nPLAIN-1.ZIP\r\n",
            {"dir *.zip /a-d /b >dir.dat", "type CMT.TXT",
             "pkzip -k -z \"MY FILE.ZIP\" <CMT.TXT >nul", "pkzip -k -z \"X>Y.ZIP\" <CMT.TXT >nul",
             "pkzip -k -z \"A;B.ZIP\" <CMT.TXT >nul", "pkzip -k -z PLAIN-1.ZIP <CMT.TXT >nul"},
            "Querno Processed  4 ZIP files"},
        CommandCase{"ACommentNameWithABlankIsQuotedWithItsBlanks",
                    {"my note.txt", "/s"},
                    "A.ZIP\r\n",
                    {"dir *.zip /a-d /b /S>dir.dat", "type \"MY NOTE.TXT \"",
                     "pkzip -k -z A.ZIP <\"MY NOTE.TXT \" >nul"},
                    "Querno Processed  1 ZIP files",
                    "my note.txt"}),
    [](const ::testing::TestParamInfo<CommandCase>& param_info) { return param_info.param.name; });

// An archive that was not changed: the lines about it stand out from the
// pass lines in their own colour, in order with them, and the closing line
// counts it in place of "All done!".
TEST_F(QuernoRunTest, TheLinesAboutAnArchiveNotChangedStandOutAndTheSummarySaysSo) {
  make_zip_with_infozip(dir.path(), "alpha.zip");
  write_file(dir.file("bad.zip"), "not an archive\r\n");
  make_zip_with_infozip(dir.path(), "gamma.zip");
  run_to_end({"CMT.TXT"});
  EXPECT_EQ(session.exit_status(), 1) << session.screen_text();
  const int bad = row_starting_with(session, "Adding Comments to: bad.zip");
  const int archiver = row_starting_with(session, "pkzip: bad.zip: ");
  const int notice = row_starting_with(session, "querno: \"bad.zip\" was not changed");
  const int gamma = row_starting_with(session, "Adding Comments to: gamma.zip");
  ASSERT_GT(bad, 0) << session.screen_text();
  EXPECT_EQ(session.row_text(bad - 1), "Adding Comments to: alpha.zip");
  EXPECT_EQ(archiver, bad + 1) << session.screen_text();
  ASSERT_GT(notice, archiver) << session.screen_text();
  EXPECT_EQ(gamma, notice + 1) << session.screen_text();
  for (int row : {bad - 1, bad, gamma}) EXPECT_EQ(session.cell(row, 1).foreground, ansi_colour(3));
  for (int row = archiver; row <= notice; ++row) {
    EXPECT_EQ(session.cell(row, 1).foreground, ansi_colour(12)) << session.row_text(row);
    EXPECT_EQ(session.cell(row, 1).background, kDefaultColour) << session.row_text(row);
  }
  const int summary = row_starting_with(session, "Querno Processed  3 ZIP files");
  ASSERT_EQ(summary, gamma + 2) << session.screen_text();
  EXPECT_EQ(session.row_text(summary + 1), "1 of them not changed: see the lines above");
  EXPECT_EQ(session.cell(summary + 1, 1).foreground, ansi_colour(12));
  EXPECT_EQ(row_starting_with(session, "All done!"), 0) << session.screen_text();
  EXPECT_EQ(zip_comment(dir.file("gamma.zip")), kComment);
}

// A comment file of a non-ASCII name: one typed at the prompt on a UTF-8
// terminal reaches the same file as the same name on the command line, and a
// name in characters outside CP437 keeps working on the command line.
TEST(NamesOfCommentFilesTest, ANonAsciiNameFindsItsFileTypedOrGiven) {
  struct Case {
    const char* name;
    bool typed;
  } cases[] = {{"\xc3\xa9.txt", false}, {"\xc3\xa9.txt", true}, {"\xe4\xb8\xad.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.typed ? " typed" : " given"));
    TempDir dir;
    write_file(dir.file(c.name), kComment);
    make_zip_with_infozip(dir.path(), "one.zip");
    PtySession session;
    start_querno(session, dir.path(),
                 c.typed ? std::vector<std::string>{} : std::vector<std::string>{c.name});
    if (c.typed) {
      ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here:")) << session.screen_text();
      session.send(std::string(c.name) + "\r");
    }
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
    EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
    EXPECT_EQ(zip_comment(dir.file("one.zip")), kComment);
  }
}

// Enter typed ahead, before querno takes the terminal: the terminal's own
// mode turns it into a line feed, which is Enter all the same.
TEST(TypedAheadTest, AnEnterTypedBeforeTheStartAnswersThePrompt) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), kComment);
  make_zip_with_infozip(dir.path(), "one.zip");
  PtySession session;
  PtyOptions options;
  options.argv = {"sh", "-c", "sleep 0.5; exec \"$0\"", program_path("querno")};
  options.working_directory = dir.path();
  session.start(options);
  session.send("cmt.txt\r");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  EXPECT_EQ(zip_comment(dir.file("one.zip")), kComment);
  EXPECT_GT(row_starting_with(session, "All done!"), 0) << session.screen_text();
}

}  // namespace
}  // namespace querno::testing
