// The console on a terminal emulator: what a user sees on an 80 x 25 xterm.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "tests/harness/pty_session.h"

namespace querno::testing {
namespace {

// Terminal colour indices of the PC colours used below. Background 0, and
// colour 7 on it, are the terminal's own colours.
constexpr int kOwn = kDefaultColour;
constexpr int kRed = 1;
constexpr int kCyan = 6;
// PC colour 12 is 8 + 4: the bright bit stays and red moves from 4 to 1, which gives 9.
constexpr int kLightRed = 9;
constexpr int kBlue = 4;

// Runs the console driver on an emulated terminal, a new one for each test. run() suits operations
// that end by themselves; start() leaves the driver running, so that a test can look at the
// screen, send keys or raise signals before it waits for the end.
class ConsoleE2eTest : public ::testing::Test {
 protected:
  // Runs the console driver with `operations` and waits for its end.
  void run(const std::vector<std::string>& operations, PtyOptions options = {}) {
    start(operations, std::move(options));
    // A failed ASSERT leaves this helper but not the calling test, whose own checks still run.
    ASSERT_TRUE(session_.wait_for_exit()) << session_.screen_text();
    ASSERT_EQ(session_.exit_status(), 0) << session_.screen_text();
  }
  void start(const std::vector<std::string>& operations, PtyOptions options = {}) {
    // Replaces whatever argv the caller set; the other options pass through as given.
    options.argv = {QUERNO_CONSOLE_DRIVER};
    options.argv.insert(options.argv.end(), operations.begin(), operations.end());
    session_.start(options);
  }
  // The terminal was handed back: cursor visible, whole screen scrolling,
  // the terminal modes as they were.
  void expect_handed_back() {
    EXPECT_TRUE(session_.cursor().visible);
    EXPECT_TRUE(session_.scroll_region_is_full());
    termios now = session_.terminal_mode();
    const termios& before = session_.initial_terminal_mode();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
  }

  PtySession session_;
};

TEST_F(ConsoleE2eTest, TextEndingInTheLastColumnAndTheLineEndAfterIt) {
  // 75 + 5 characters fill row 1 exactly, and the line end after them must lead to row 2, not row
  // 3. After "next" 80 characters no longer fit in the row, so print_text starts them on row 3,
  // and the single character 42 goes to row 4.
  run({"repeat 75 a", "text 12345", "lineend", "text next", "repeat 80 b", "char 42"});
  EXPECT_EQ(session_.row_text(1), std::string(75, 'a') + "12345");
  EXPECT_EQ(session_.row_text(2), "next");
  EXPECT_EQ(session_.row_text(3), std::string(80, 'b'));
  EXPECT_EQ(session_.row_text(4), "*");
  expect_handed_back();
}

TEST_F(ConsoleE2eTest, LineEndAtTheBottomScrollsTheWindowAndLeavesTheLastRow) {
  PtyOptions options;
  // Row 25 lies below the scrolling window of rows 1 to 24; the cursor goes home afterwards so
  // that the output starts in row 1.
  options.preload = "\x1b[25;1HLAST ROW STAYS\x1b[1;1H";
  run({"scrolltest"}, options);
  // 30 lines through a window of 24 rows: line 8 is now on top, the bottom
  // row of the window is the empty line after line 30.
  EXPECT_EQ(session_.row_text(1), "line 8");
  // 30 lines and the empty one make 31 rows, so 7 have scrolled away and line n stands in row n -
  // 7.
  EXPECT_EQ(session_.row_text(23), "line 30");
  EXPECT_EQ(session_.row_text(24), "");
  EXPECT_EQ(session_.row_text(25), "LAST ROW STAYS");
  EXPECT_EQ(session_.cursor().row, 24);
  EXPECT_EQ(session_.cursor().column, 1);
}

// Black on black stays hidden on a terminal of any background: the cells it
// reaches show blanks.
TEST_F(ConsoleE2eTest, BlackOnBlackOverwritesWhatItReaches) {
  run({"text VISIBLE", "char 11", "colour 0 0", "text HIDDEN", "colour 7 0", "lineend"});
  EXPECT_EQ(session_.row_text(1), "      E");
  for (int column = 1; column <= 6; ++column) {
    EXPECT_EQ(session_.cell(1, column).background, kOwn) << column;
  }
  EXPECT_EQ(session_.cell(1, 7).foreground, kOwn);
}

// The clear leaves blanks on background 0, the terminal's own; what stood
// above the output position goes into the scrollback.
TEST_F(ConsoleE2eTest, ClearScreenAfterColourFourLeavesBlanksInRed) {
  PtyOptions options;
  options.preload = "\x1b[3;5Hold text\x1b[25;70Hbottom\x1b[10;1H";
  run({"text here", "colour 4 0", "clear", "text top"}, options);
  EXPECT_EQ(session_.row_text(1), "top");
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(session_.row_text(row), "") << row;
  EXPECT_EQ(session_.cell(1, 1).foreground, kRed);
  for (int row : {2, 24, 25}) EXPECT_EQ(session_.cell(row, 75).background, kOwn) << row;
  ASSERT_EQ(session_.scrollback().size(), 10u);
  EXPECT_EQ(session_.scrollback()[2], "    old text");
  EXPECT_EQ(session_.scrollback()[9], "here");
}

TEST_F(ConsoleE2eTest, StartOnTheLastRowScrollsTheWindowFirst) {
  PtyOptions options;
  // The cursor is left on row 25 behind PROMPT, in column 7. The window scrolls by one, which
  // moves ABOVE from row 24 to 23, and the output begins on row 24 in the same column, hence the
  // six blanks.
  options.preload = "\x1b[24;1HABOVE\x1b[25;1HPROMPT";
  run({"text first"}, options);
  EXPECT_EQ(session_.row_text(23), "ABOVE");
  EXPECT_EQ(session_.row_text(24), "      first");
  EXPECT_EQ(session_.row_text(25), "PROMPT");
}

TEST_F(ConsoleE2eTest, ColoursAndBlinkAsTheTerminalShowsThem) {
  run({"colour 4 0", "text R", "colour 12 0", "text L", "colour 3 0", "text C", "colour 20 1",
       "text B", "colour 7 0", "text W"});
  struct Expected {
    int column, foreground, background;
    bool blink;
  } cells[] = {
      {1, kRed, kOwn, false}, {2, kLightRed, kOwn, false}, {3, kCyan, kOwn, false},
      {4, kRed, kBlue, true}, {5, kOwn, kOwn, false},
  };
  EXPECT_EQ(session_.row_text(1), "RLCBW");
  for (const Expected& e : cells) {
    SCOPED_TRACE(e.column);
    EXPECT_EQ(session_.cell(1, e.column).foreground, e.foreground);
    EXPECT_EQ(session_.cell(1, e.column).background, e.background);
    EXPECT_EQ(session_.cell(1, e.column).blink, e.blink);
  }
}

TEST_F(ConsoleE2eTest, CodePageGlyphs) {
  // show_char draws the glyph even for control codes, so 7 gives a bullet, while write_char(7)
  // rings the bell: one bell in all.
  run({"show 1", "show 7", "show 219", "show 130", "char 7"});
  EXPECT_EQ(session_.row_text(1), "☺•█é");
  EXPECT_EQ(session_.bell_count(), 1);
}

TEST_F(ConsoleE2eTest, FunctionKeyLine) {
  run({"fkeys on", "text x"});
  // Handing back switches it off again.
  EXPECT_EQ(session_.row_text(25), "");
  // The line can be seen only while a driver still runs, so a second one is held at "key".
  PtySession shown;
  PtyOptions options;
  options.argv = {QUERNO_CONSOLE_DRIVER, "fkeys on", "key"};
  shown.start(options);
  ASSERT_TRUE(shown.wait_for_text("1       2       3")) << shown.screen_text();
  EXPECT_EQ(shown.row_text(25).substr(0, 20), "1       2       3   ");
  // Each label takes 8 columns, so the tenth starts after 9 * 8 = 72. The full row is needed here
  // for its trailing blanks.
  EXPECT_EQ(shown.full_row_text(25).substr(72), "10      ");
  shown.send("x");
  ASSERT_TRUE(shown.wait_for_exit());
}

TEST_F(ConsoleE2eTest, HandedBackAtTheEndWithTheCursorAtTheOutputPosition) {
  // The second line holds "ab", so the output position at the end is row 2, column 3.
  run({"cursor insert", "colour 12 0", "line done", "text ab"});
  expect_handed_back();
  EXPECT_EQ(session_.cursor().row, 2);
  EXPECT_EQ(session_.cursor().column, 3);
  // Output after the end is in the terminal's own colours again.
  EXPECT_NE(session_.raw_output().rfind("\x1b[0m"), std::string::npos);
}

TEST_F(ConsoleE2eTest, HandedBackAfterSigterm) {
  start({"colour 3 0", "text waiting", "key"});
  ASSERT_TRUE(session_.wait_for_text("waiting")) << session_.screen_text();
  // Shows that the console really holds the terminal before the signal; otherwise the check at the
  // end would prove nothing.
  EXPECT_FALSE(session_.cursor().visible);
  EXPECT_FALSE(session_.scroll_region_is_full());
  session_.signal(SIGTERM);
  ASSERT_TRUE(session_.wait_for_exit());
  EXPECT_EQ(session_.exit_status(), 128 + SIGTERM);
  expect_handed_back();
}

TEST_F(ConsoleE2eTest, StopSignalHandsTheTerminalOverAndTakesItBack) {
  start({"colour 3 0", "text waiting", "fkeys on", "key", "text on"});
  // The stop comes while the program waits for the key: the function-key
  // line is drawn and the terminal reads keys, signal keys included.
  ASSERT_TRUE(session_.wait_until([&] {
    return session_.row_text(25).substr(0, 9) == "1       2" &&
           (session_.terminal_mode().c_lflag & ISIG) == 0;
  })) << session_.screen_text();
  std::size_t before = session_.raw_output().size();
  // The program runs in a session of its own, where a stop is discarded: the
  // terminal is restored, then taken again and the screen drawn anew.
  session_.signal(SIGTSTP);
  ASSERT_TRUE(session_.wait_until([&] {
    return session_.raw_output().find("\x1b[1;24r", before) != std::string::npos &&
           session_.row_text(25).substr(0, 9) == "1       2";
  })) << session_.screen_text();
  // The cursor in the shape of xterm-256color's own (its Se).
  EXPECT_NE(session_.raw_output().find("\x1b[2 q\x1b[?7h", before), std::string::npos);
  EXPECT_FALSE(session_.cursor().visible);
  EXPECT_EQ(session_.terminal_mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(session_.row_text(1), "waiting");
  EXPECT_EQ(session_.cell(1, 1).foreground, kCyan);
  session_.send("k");
  ASSERT_TRUE(session_.wait_for_exit());
  EXPECT_EQ(session_.row_text(1), "waitingon");
  expect_handed_back();
}

// While the program writes, Ctrl-C stops it as it would any program, and the
// terminal is handed back.
TEST_F(ConsoleE2eTest, CtrlCWhileTheProgramWritesEndsIt) {
  start({"colour 3 0", "text busy", "pause 10000", "text never"});
  ASSERT_TRUE(session_.wait_for_text("busy")) << session_.screen_text();
  EXPECT_NE(session_.terminal_mode().c_lflag & ISIG, 0u);
  session_.send("\x03");
  ASSERT_TRUE(session_.wait_for_exit());
  EXPECT_EQ(session_.exit_status(), 128 + SIGINT);
  EXPECT_EQ(session_.row_text(1), "busy");
  expect_handed_back();
}

TEST_F(ConsoleE2eTest, RawModeWhileRunning) {
  start({"text ready", "key", "text got"});
  ASSERT_TRUE(session_.wait_for_text("ready"));
  termios mode = session_.terminal_mode();
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // Ctrl-C is a key, no signal.
  session_.send("\x03");
  ASSERT_TRUE(session_.wait_for_exit());
  EXPECT_EQ(session_.exit_status(), 0);
  // "got" is printed after the key operation returns, so byte 3 was taken as the key and the
  // program went on.
  EXPECT_EQ(session_.row_text(1), "readygot");
}

TEST_F(ConsoleE2eTest, OutsideCommandOutputAndThePositionAfterIt) {
  // The command's output starts where "dir" ended, and its newline leads to row 2. The second
  // command prints nothing, so "more" continues right behind "next".
  run({"text dir", "command printf 'OUT\\n'", "text next", "command true", "text more"});
  EXPECT_EQ(session_.row_text(1), "dirOUT");
  EXPECT_EQ(session_.row_text(2), "nextmore");
  expect_handed_back();
}

TEST_F(ConsoleE2eTest, OutsideCommandEndingOnTheLastRow) {
  // The command leaves the cursor on row 25, below the window. Output goes on in row 24 at column
  // 1, unlike a start on the last row, which keeps the column.
  run({"command printf '\\033[25;1Hbottom'", "text after"});
  EXPECT_EQ(session_.row_text(23), "");
  EXPECT_EQ(session_.row_text(24), "after");
  EXPECT_EQ(session_.row_text(25), "bottom");
}

TEST_F(ConsoleE2eTest, TerminalThatNeverAnswers) {
  PtyOptions options;
  options.answer_cursor_reports = false;
  options.preload = "\x1b[9;1Hshell line\x1b[10;1H";
  run({"text one", "command printf 'OUT'", "text two", "command true", "text three"}, options);
  // Without a report the console goes on where the cursor stands, on a line
  // of its own, and after each command on a fresh line: nothing is written
  // over.
  EXPECT_EQ(session_.row_text(9), "shell line");
  EXPECT_EQ(session_.row_text(10), "oneOUT");
  EXPECT_EQ(session_.row_text(11), "two");
  EXPECT_EQ(session_.row_text(12), "three");
  expect_handed_back();
}

// The colours and the cursor shapes follow the terminal's terminfo entry:
// bright colours where it has 16, bold otherwise, none where it has none;
// cursor shapes only where it has them, and at the end its own shape back.
TEST_F(ConsoleE2eTest, ColoursAndCursorShapesAsTheTerminalHasThem) {
  struct Case {
    const char* term;
    int light_red;
    bool bold;
    const char* cursor_reset;  // nullptr: no cursor shape is ever sent
  } cases[] = {
      {"xterm-256color", kLightRed, false, "\x1b[2 q"},
      {"xterm", kRed, true, "\x1b[2 q"},
      {"linux", kRed, true, nullptr},
      {"vt100", kOwn, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    PtySession session;
    PtyOptions options;
    options.argv = {QUERNO_CONSOLE_DRIVER, "colour 12 0", "text L", "cursor insert", "key"};
    options.environment = {std::string("TERM=") + c.term};
    session.start(options);
    ASSERT_TRUE(session.wait_for_text("L")) << session.screen_text();
    session.send("k");
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
    EXPECT_EQ(session.cell(1, 1).foreground, c.light_red);
    EXPECT_EQ(session.cell(1, 1).bold, c.bold);
    const std::string& out = session.raw_output();
    const bool bright = std::regex_search(out, std::regex("\x1b\\[0;9[0-7];"));
    EXPECT_EQ(bright, c.light_red == kLightRed);
    const bool shapes = std::regex_search(out, std::regex("\x1b\\[[0-9] q"));
    EXPECT_EQ(shapes, c.cursor_reset != nullptr);
    if (c.cursor_reset != nullptr) {
      EXPECT_NE(out.find("\x1b[1 q"), std::string::npos) << "the insert shape";
      EXPECT_EQ(out.substr(out.rfind(" q") - 3, 5), c.cursor_reset);
    }
  }
}

// An answer to a cursor-position request that comes later than the wait for
// it is waited for before the terminal echoes again: it never shows on the
// screen, never puts the output where the cursor stood before, and is never
// left for the shell after the program.
TEST_F(ConsoleE2eTest, AnAnswerLaterThanTheWaitIsNeitherShownNorLeftForTheShell) {
  PtyOptions options;
  options.argv = {"sh", "-c",
                  R"("$0" 'text first' 'command printf OUT' 'text after' lineend; echo ended; )"
                  R"(IFS= read -r line; printf 'left=[%s]\n' "$line")",
                  QUERNO_CONSOLE_DRIVER};
  options.reply_delay = std::chrono::milliseconds(2500);
  session_.start(options);
  ASSERT_TRUE(session_.wait_for_text("ended", std::chrono::seconds(20))) << session_.screen_text();
  ASSERT_TRUE(session_.wait_until([&] { return !session_.input_on_the_way(); }));
  session_.send("\r");
  ASSERT_TRUE(session_.wait_for_exit()) << session_.screen_text();
  EXPECT_EQ(session_.row_text(1), "firstOUT");
  EXPECT_EQ(session_.row_text(2), "after");
  EXPECT_FALSE(std::regex_search(session_.screen_text(), std::regex("[0-9];[0-9]+R")))
      << session_.screen_text();
  EXPECT_NE(session_.screen_text().find("left=[]"), std::string::npos) << session_.screen_text();
}

// With standard output redirected the terminal is left as it is: the screen
// is cleared in memory only, and nothing is sent to the terminal.
TEST_F(ConsoleE2eTest, RedirectedOutputGoesToTheFileAndLeavesTheTerminalAlone) {
  TempDir directory;
  PtyOptions options;
  options.stdout_file = directory.path() + "/out.txt";
  options.preload = "\x1b[5;1Hbefore";
  run({"colour 12 0", "line All done!", "beep", "clear", "text x"}, options);
  std::ifstream file(options.stdout_file, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), "All done!\r\n\ax");
  EXPECT_EQ(session_.row_text(5), "before");
  EXPECT_EQ(session_.raw_output(), "");
  EXPECT_EQ(session_.bell_count(), 0);
}

}  // namespace
}  // namespace querno::testing
