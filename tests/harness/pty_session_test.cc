/*
 * Runs short bash and Python programs on a pseudo-terminal through PtySession and checks both
 * directions: what they draw on the emulated screen, and which keys, cursor replies, resizes and
 * signals reach them. The usual path is to fill in PtyOptions, start the session, wait for a text
 * or the exit, and then read the results. The wait matters because the child runs concurrently, so
 * a screen read too early could miss its output.
 */
#include "tests/harness/pty_session.h"

#include <signal.h>
#include <termios.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace querno::testing {
namespace {

PtyOptions shell(const std::string& script) {
  return PtyOptions{.argv = {"/bin/bash", "-c", script}};
}

TEST(PtySessionTest, OutputLandsInCellsWithColours) {
  PtySession session;
  // The raw string leaves the backslashes for bash's printf to decode. The 0;5 before B drops the
  // bright red and then turns blink on; column 5 is the p of plain, after the final reset.
  session.start(shell(R"(printf '\033[31mR\033[91mL\033[0;5mB\033[0m plain\a\a')"));
  ASSERT_TRUE(session.wait_for_text("RLB plain")) << session.screen_text();
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.cell(1, 1).foreground, 1);
  EXPECT_EQ(session.cell(1, 2).foreground, 9);
  EXPECT_TRUE(session.cell(1, 3).blink);
  EXPECT_EQ(session.cell(1, 3).foreground, kDefaultColour);
  EXPECT_FALSE(session.cell(1, 5).blink);
  EXPECT_EQ(session.bell_count(), 2);
  EXPECT_EQ(session.raw_output(), "\x1b[31mR\x1b[91mL\x1b[0;5mB\x1b[0m plain\a\a");
}

TEST(PtySessionTest, CursorPositionVisibilityAndShapeAreSeen) {
  PtySession session;
  session.start(shell(R"(printf '\033[5;10H\033[?25l\033[4 q')"));
  ASSERT_TRUE(session.wait_for_exit());
  Cursor cursor = session.cursor();
  EXPECT_EQ(cursor.row, 5);
  EXPECT_EQ(cursor.column, 10);
  EXPECT_FALSE(cursor.visible);
  EXPECT_EQ(cursor.shape, CursorShape::kUnderline);
}

TEST(PtySessionTest, KeysReachTheProgram) {
  PtySession session;
  session.start(shell("read -r line; echo \"got:$line\""));
  // Enter sends a carriage return while read ends at a newline, so this relies on the terminal's
  // input translation. The echoed keys lack the got: prefix and cannot satisfy the wait.
  session.send("abc\r");
  EXPECT_TRUE(session.wait_for_text("got:abc")) << session.screen_text();
}

struct ReportCase {
  std::string preload;
  bool answer;
  std::string expected;
};

TEST(PtySessionTest, CursorReportsAreAnsweredFromTheCursorPosition) {
  // Echo is off so that the reply does not show on the screen by itself. read stops at the R or
  // after one second, and ${reply#?} drops the ESC, so ESC[25;1R prints as got:[25;1. with a dot
  // that keeps 1;1 from matching 1;10.
  const std::string script =
      "stty -echo; printf '\\033[6n'; "
      "if IFS= read -r -d R -t 1 reply; then printf 'got:%s.' \"${reply#?}\"; "
      "else printf 'none.'; fi";
  const ReportCase cases[] = {
      {"", true, "got:[1;1."},
      {"hello\x1b[25;1H", true, "got:[25;1."},
      {"", false, "none."},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.expected);
    PtyOptions options = shell(script);
    options.preload = c.preload;
    options.answer_cursor_reports = c.answer;
    PtySession session;
    session.start(options);
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_NE(session.screen_text().find(c.expected), std::string::npos) << session.screen_text();
    if (!c.preload.empty()) {
      EXPECT_EQ(session.row_text(1), "hello");
    }
  }
}

TEST(PtySessionTest, RedirectedStreamsLeaveTheTerminalReachable) {
  TempDir dir;
  write_file(dir.file("in.txt"), "from-file\n");
  PtyOptions options = shell("read -r line; echo \"in:$line\"; echo to-tty >/dev/tty");
  options.stdin_file = dir.file("in.txt");
  options.stdout_file = dir.file("out.txt");
  PtySession session;
  session.start(options);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(read_file(dir.file("out.txt")), "in:from-file\n");
  EXPECT_EQ(session.screen_text(), "to-tty");
  EXPECT_EQ(session.exit_status(), 0);
}

TEST(PtySessionTest, ChildGetsEnvironmentDirectoryAndControllingTerminal) {
  TempDir dir;
  // Index 5 of the stat line is the session id, which equals the shell's own pid when it leads the
  // session. The text before the pwd output takes 31 of the 90 columns, so a path longer than 59
  // would wrap.
  PtyOptions options = shell(
      "printf '%s|%s|%s|%s|' \"$TERM\" \"$LANG\" \"${HOME-unset}\" \"$EXTRA\"; pwd; "
      "read -r -a stat </proc/$$/stat; [ \"${stat[5]}\" = $$ ] && echo leader; "
      "stty size; ls /proc/self/fd");
  options.environment = {"HOME", "EXTRA=x"};
  options.working_directory = dir.path();
  options.rows = 30;
  options.columns = 90;
  PtySession session;
  session.start(options);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.row_text(1), "xterm-256color|C.UTF-8|unset|x|" + dir.path());
  EXPECT_EQ(session.row_text(2), "leader");
  EXPECT_EQ(session.row_text(3), "30 90");
  // ls inherits the shell's descriptors, so a further one left open in the child would show up as
  // an extra number.
  EXPECT_EQ(session.row_text(4), "0  1  2  3");  // 3: the directory ls reads
}

// A child that asks for the cursor position in raw mode and prints how many
// replies came within 2 seconds, and how long the first one took.
PtyOptions reply_timer() {
  PtyOptions options;
  // Raw mode is needed because a reply carries no newline, and in line mode select would not see
  // it. A lost reply costs the full two seconds and adds nothing to got, so with the first one
  // dropped the output starts with 1 and gives the second request's time.
  options.argv = {"python3", "-c",
                  "import os, select, sys, termios, time, tty\n"
                  "tty.setraw(0)\n"
                  "got = []\n"
                  "for n in range(2):\n"
                  "    start = time.monotonic()\n"
                  "    os.write(1, b'\\x1b[6n')\n"
                  "    if select.select([0], [], [], 2)[0]:\n"
                  "        os.read(0, 64); got.append(time.monotonic() - start)\n"
                  "tty.setcbreak(0)\n"
                  "print(len(got), 'ms=%d' % (got[0] * 1000 if got else -1))\n"};
  return options;
}

TEST(PtySessionTest, RepliesComeLateOrAreLost) {
  struct Case {
    std::chrono::milliseconds delay;
    int dropped;
    int replies;
  } cases[] = {{std::chrono::milliseconds(0), 0, 2},
               {std::chrono::milliseconds(300), 0, 2},
               {std::chrono::milliseconds(0), 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay.count());
    PtyOptions options = reply_timer();
    options.reply_delay = c.delay;
    options.replies_dropped = c.dropped;
    PtySession session;
    session.start(options);
    ASSERT_TRUE(session.wait_for_exit(std::chrono::seconds(10))) << session.screen_text();
    const std::string result = session.screen_text();
    EXPECT_EQ(result.substr(0, 1), std::to_string(c.replies)) << result;
    const int milliseconds = std::stoi(result.substr(result.find("ms=") + 3));
    // Leaves 10 ms of slack: a delay of 300 must measure at least 290. Without a delay the bound
    // is -10, which even the -1 for no reply meets, so the count above catches that case.
    EXPECT_GE(milliseconds, c.delay.count() - 10) << result;
  }
}

TEST(PtySessionTest, AResizeReachesTheProgramAndTheScreen) {
  PtySession session;
  // ready is printed after the trap is set, so the resize cannot come too early. bash runs a trap
  // once the foreground command has ended, hence many short sleeps instead of a long one.
  session.start(shell("trap 'stty size; exit 0' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(session.wait_for_text("ready"));
  session.resize(12, 40);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.screen().rows(), 12);
  EXPECT_EQ(session.screen().columns(), 40);
  EXPECT_EQ(session.row_text(2), "12 40");
}

struct ExitCase {
  std::string script;
  int signal_number;  // sent once the program runs; 0 for none
  int status;
};

TEST(PtySessionTest, ExitStatusAndSignalsAreReported) {
  // A death by signal is expected as 128 plus its number: 143 for SIGTERM, 130 for SIGINT. exec
  // replaces bash with sleep, so the signal meets the program itself and not a shell waiting for
  // it.
  const ExitCase cases[] = {
      {"exit 3", 0, 3},
      {"kill -TERM $$", 0, 128 + SIGTERM},
      {"exec sleep 30", SIGINT, 128 + SIGINT},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession session;
    session.start(shell(c.script));
    if (c.signal_number != 0) {
      EXPECT_TRUE(session.running());
      session.signal(c.signal_number);
    }
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), c.status);
    EXPECT_FALSE(session.running());
  }
}

TEST(PtySessionTest, WaitsTimeOutWhileTheProgramRuns) {
  PtySession session;
  session.start(shell("exec sleep 30"));
  EXPECT_FALSE(session.wait_for_text("never", std::chrono::milliseconds(50)));
  EXPECT_FALSE(session.wait_for_exit(std::chrono::milliseconds(50)));
  EXPECT_EQ(session.exit_status(), kStillRunning);
}

TEST(PtySessionTest, TerminalModeAfterExitShowsWhatTheProgramLeft) {
  PtySession session;
  session.start(shell("stty -icanon -echo"));
  ASSERT_TRUE(session.wait_for_exit());
  tcflag_t initial = session.initial_terminal_mode().c_lflag;
  EXPECT_EQ(initial & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
  EXPECT_EQ(session.terminal_mode().c_lflag & (ICANON | ECHO), 0u);
}

TEST(PtySessionTest, StartFailsForAProgramThatCannotRun) {
  PtySession session;
  EXPECT_THROW(session.start({.argv = {"/nonexistent/program"}}), std::runtime_error);
  TempDir dir;
  // /bin/true can run, so the missing directory is what has to make this start throw.
  PtySession in_missing_directory;
  EXPECT_THROW(
      in_missing_directory.start({.argv = {"/bin/true"}, .working_directory = dir.file("missing")}),
      std::runtime_error);
}

}  // namespace
}  // namespace querno::testing
