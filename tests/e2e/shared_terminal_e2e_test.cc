// querno on a terminal that it shares: with a pager reading its output, with
// a shell that runs it as a background job, with a terminal that answers its
// cursor requests late or never, with a terminal of plain bytes, without
// colours, and in a window that changes its size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kComment = "Quarterly figures\r\nChecked and approved.\r\n";
// What the run shows, in this order, each once.
const std::vector<std::string> kRunLines = {"Quarterly figures",
                                            "Checked and approved.",
                                            "Adding Comments to: A.ZIP",
                                            "Adding Comments to: B.ZIP",
                                            "Adding Comments to: C.ZIP",
                                            "Querno Processed  3 ZIP files",
                                            "All done!"};

// The rows of the screen that hold each of `lines`, in order; a line that
// shows twice, out of order or not at all fails the test.
void expect_lines_in_order(const PtySession& session, const std::vector<std::string>& lines) {
  int last = 0;
  for (const std::string& line : lines) {
    int found = 0;
    int count = 0;
    for (int row = 1; row <= session.screen().rows(); ++row) {
      if (session.row_text(row) != line) continue;
      found = row;
      ++count;
    }
    EXPECT_EQ(count, 1) << line << "\n" << session.screen_text();
    EXPECT_GT(found, last) << line << "\n" << session.screen_text();
    last = found;
  }
}

// The modes of the pty after the program are those it found.
void expect_modes_as_before(const PtySession& session) {
  const termios now = session.terminal_mode();
  const termios& before = session.initial_terminal_mode();
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
}

class SharedTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("CMT.TXT"), kComment);
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) make_zip_with_infozip(dir.path(), name);
  }
  // Runs `script` with /bin/bash on the pseudo-terminal, with $QUERNO naming
  // the program, and waits for its end.
  void run_script(const std::string& script, const std::vector<std::string>& environment = {}) {
    PtyOptions options;
    options.argv = {"/bin/bash", "--norc", "--noprofile", "-c", script};
    options.working_directory = dir.path();
    options.environment = environment;
    options.environment.push_back("QUERNO=" + program_path("querno"));
    session.start(options);
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
    ASSERT_EQ(session.exit_status(), 0) << session.screen_text();
  }
  void expect_comments_written() {
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
      EXPECT_EQ(zip_comment(dir.file(name)), kComment) << name;
    }
  }

  TempDir dir;
  PtySession session;
};

// --- A terminal that answers late, or never ---------------------------------

struct ReplyCase {
  const char* name;
  std::chrono::milliseconds delay;
  int dropped;
  bool answered;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class CursorReplyTest : public SharedTerminalTest,
                        public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CursorReplyTest, TheCommentThePassesAndTheSummaryCanAllBeRead) {
  const ReplyCase& c = GetParam();
  PtyOptions options;
  options.argv = {program_path("querno"), "CMT.TXT"};
  options.working_directory = dir.path();
  options.reply_delay = c.delay;
  options.replies_dropped = c.dropped;
  options.answer_cursor_reports = c.answered;
  // The shell's lines above the cursor must not be written over either.
  options.preload = "\x1b[20;1H$ querno CMT.TXT\r\n";
  session.start(options);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
  expect_lines_in_order(session, kRunLines);
  // No report, late or not, shows as text.
  EXPECT_FALSE(std::regex_search(session.screen_text(), std::regex("[0-9];[0-9]+R")))
      << session.screen_text();
  EXPECT_THAT(session.screen_text(), Not(HasSubstr("\x1b")));
  expect_modes_as_before(session);
  expect_comments_written();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CursorReplyTest,
    ::testing::Values(ReplyCase{"Prompt", std::chrono::milliseconds(0), 0, true},
                      ReplyCase{"SlowLink", std::chrono::milliseconds(400), 0, true},
                      // Later than the wait at the start: waited for at the end.
                      ReplyCase{"LaterThanTheWait", std::chrono::milliseconds(2500), 0, true},
                      ReplyCase{"FirstReplyLost", std::chrono::milliseconds(0), 1, true},
                      ReplyCase{"ThreeRepliesLost", std::chrono::milliseconds(0), 3, true},
                      ReplyCase{"NeverAnswers", std::chrono::milliseconds(0), 0, false}),
    [](const ::testing::TestParamInfo<ReplyCase>& param_info) { return param_info.param.name; });

// Without reports the line being typed is edited where it stands, below the
// shell's lines.
TEST_F(SharedTerminalTest, APromptOnATerminalThatNeverAnswers) {
  PtyOptions options;
  options.argv = {program_path("querno")};
  options.working_directory = dir.path();
  options.answer_cursor_reports = false;
  options.preload = "\x1b[21;1H$ ls\r\nCMT.TXT\r\n$ querno\r\n";
  session.start(options);
  ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here:", std::chrono::seconds(20)))
      << session.screen_text();
  session.send("CMX\x1b[DT\x1b[F.TXT");
  ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here: CMT.TXT")) << session.screen_text();
  const int row = session.cursor().row;
  EXPECT_EQ(session.row_text(row), "Enter a FILENAME here: CMT.TXT");
  EXPECT_EQ(session.cursor().column, 31);
  EXPECT_EQ(session.row_text(row - 6), "$ querno");
  EXPECT_EQ(session.row_text(row - 7), "CMT.TXT");
  session.send("\r");
  ASSERT_TRUE(session.wait_for_exit(std::chrono::seconds(20))) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0);
  expect_lines_in_order(session, kRunLines);
  expect_comments_written();
}

// --- Output into a pipe ------------------------------------------------------

// Through a pipe the output is plain text; the terminal gets not a byte, and
// its modes are never touched.
TEST_F(SharedTerminalTest, IntoAPipeTheTerminalIsLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(
      run_script("stty -g > before.txt; \"$QUERNO\" CMT.TXT | cat > out.txt; stty -g > after.txt"));
  EXPECT_EQ(read_file(dir.file("before.txt")), read_file(dir.file("after.txt")));
  EXPECT_EQ(session.raw_output(), "");
  const std::string out = read_file(dir.file("out.txt"));
  EXPECT_THAT(out, HasSubstr(kComment + "Adding Comments to: A.ZIP\r\n"));
  EXPECT_THAT(out, HasSubstr("\r\nQuerno Processed  3 ZIP files\r\nAll done!\r\n"));
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  expect_comments_written();
}

// A pager sets the terminal's modes as it needs them while querno still
// runs; querno leaves them so.
TEST_F(SharedTerminalTest, APagersModesAreNotUndone) {
  ASSERT_NO_FATAL_FAILURE(
      run_script("\"$QUERNO\" CMT.TXT | { IFS= read -r first; stty -icanon -echo </dev/tty;"
                 " stty -g </dev/tty > set.txt; cat > /dev/null; stty -g </dev/tty > later.txt; }; "
                 "stty sane"));
  EXPECT_EQ(read_file(dir.file("set.txt")), read_file(dir.file("later.txt")));
  EXPECT_EQ(session.raw_output(), "");
}

// --- A background job --------------------------------------------------------

// A job in the background never changes the terminal's modes, so it is never
// stopped for that: with nothing to ask, it runs to its end.
TEST_F(SharedTerminalTest, ABackgroundJobRunsToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(run_script(
      "set -m; stty -g > before.txt; \"$QUERNO\" CMT.TXT </dev/null >log.txt 2>&1 & wait $!;"
      " echo $? > status.txt; stty -g > after.txt"));
  EXPECT_EQ(read_file(dir.file("status.txt")), "0\n");
  EXPECT_EQ(read_file(dir.file("before.txt")), read_file(dir.file("after.txt")));
  EXPECT_THAT(read_file(dir.file("log.txt")), HasSubstr("All done!"));
  expect_comments_written();
}

// With its output on the terminal, a background job writes there from a line
// of its own, and asks the terminal nothing: the answer would go to the
// shell.
TEST_F(SharedTerminalTest, ABackgroundJobOnTheTerminalWritesWithoutAsking) {
  ASSERT_NO_FATAL_FAILURE(
      run_script("set -m; stty -g > before.txt; \"$QUERNO\" CMT.TXT </dev/null & wait $!;"
                 " echo $? > status.txt; stty -g > after.txt"));
  EXPECT_EQ(read_file(dir.file("status.txt")), "0\n");
  EXPECT_EQ(read_file(dir.file("before.txt")), read_file(dir.file("after.txt")));
  EXPECT_EQ(session.raw_output().find("\x1b[6n"), std::string::npos);
  expect_lines_in_order(session, kRunLines);
  expect_comments_written();
}

// --- A terminal of plain bytes, and no colour --------------------------------

// The name of the comment file is asked for, so that the hidden check runs
// with something typed.
void answer_the_question(PtySession& session, const std::string& name) {
  ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here:")) << session.screen_text();
  session.send(name + "\r");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0) << session.screen_text();
}

TEST_F(SharedTerminalTest, ADumbTerminalGetsPlainBytesWithoutTheHiddenText) {
  start_querno(session, dir.path(), {}, {"TERM=dumb"});
  ASSERT_NO_FATAL_FAILURE(answer_the_question(session, "CMT.TXT"));
  const std::string& out = session.raw_output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  // The typing shows once, where it was typed; the check's listing, in
  // black on black, is left out.
  std::vector<std::string> lines = {"Enter a FILENAME here: CMT.TXT"};
  lines.insert(lines.end(), kRunLines.begin(), kRunLines.end());
  expect_lines_in_order(session, lines);
  EXPECT_THAT(out, Not(HasSubstr("Bytes free")));
  expect_modes_as_before(session);
  expect_comments_written();
}

TEST_F(SharedTerminalTest, WithNoColorTheScreenHasNoColoursAndHiddenTextStaysHidden) {
  start_querno(session, dir.path(), {}, {"NO_COLOR=1"});
  ASSERT_NO_FATAL_FAILURE(answer_the_question(session, "CMT.TXT"));
  const std::string& out = session.raw_output();
  EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9;]*[34][0-7][;m]"))) << out;
  EXPECT_THAT(out, Not(HasSubstr("Bytes free")));
  expect_lines_in_order(session, kRunLines);
  for (int row = 1; row <= session.screen().rows(); ++row) {
    EXPECT_EQ(session.cell(row, 1).foreground, kDefaultColour) << row;
  }
  expect_comments_written();
}

// --- A window that changes its size ------------------------------------------

TEST_F(SharedTerminalTest, AResizeDuringThePromptDrawsTheScreenAgain) {
  PtyOptions options;
  options.argv = {program_path("querno")};
  options.working_directory = dir.path();
  session.start(options);
  ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here:")) << session.screen_text();
  session.send("CMT");
  ASSERT_TRUE(session.wait_for_text("Enter a FILENAME here: CMT")) << session.screen_text();
  const int prompt_row = session.cursor().row;
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(session.row_text(row));
  // A window smaller than the screen shows its top left part.
  session.resize(3, 20);
  auto left_part = [](std::string text) {
    text.resize(std::min<std::size_t>(text.size(), 20));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  ASSERT_TRUE(session.wait_until([&] {
    for (int row = 1; row <= 3; ++row) {
      if (session.row_text(row) != left_part(rows[row - 1])) return false;
    }
    return true;
  })) << session.screen_text();
  // Large again: every row as before, the cursor behind the typed text. The
  // redraw may reach the screen in pieces, the cursor's place last: the wait
  // is for all of it.
  session.resize(25, 80);
  session.wait_until([&] {
    for (int row = 1; row <= 25; ++row) {
      if (session.row_text(row) != rows[row - 1]) return false;
    }
    return session.cursor().row == prompt_row && session.cursor().column == 27;
  });
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(session.row_text(row), rows[row - 1]) << row;
  EXPECT_EQ(session.cursor().row, prompt_row);
  EXPECT_EQ(session.cursor().column, 27);
  session.send(".TXT\r");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 0);
  expect_comments_written();
}

}  // namespace
}  // namespace querno::testing
