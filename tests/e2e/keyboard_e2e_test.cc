// The keyboard on a terminal emulator: keys typed as an xterm sends them, and
// what the user sees of the line being edited.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "tests/harness/pty_session.h"

namespace querno::testing {
namespace {

using std::chrono::milliseconds;

constexpr const char* kLeft = "\x1b[D";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kInsert = "\x1b[2~";

class KeyboardE2eTest : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& actions, PtyOptions options = {}) {
    options.argv = {QUERNO_KEYBOARD_DRIVER};
    options.argv.insert(options.argv.end(), actions.begin(), actions.end());
    session_.start(options);
  }
  // Starts the driver and waits for `text` on the screen: by then the program
  // has the terminal in its own mode, and keys typed reach it as keys.
  void start_and_wait(const std::vector<std::string>& actions, std::string_view text,
                      PtyOptions options = {}) {
    start(actions, std::move(options));
    ASSERT_TRUE(session_.wait_for_text(text)) << session_.screen_text();
  }
  // Waits until the cursor shows at `row`, `column`.
  bool wait_for_cursor(int row, int column) {
    return session_.wait_until([&] {
      const Cursor cursor = session_.cursor();
      return cursor.visible && cursor.row == row && cursor.column == column;
    });
  }
  bool wait_for_shape(CursorShape shape) {
    return session_.wait_until([&] { return session_.cursor().shape == shape; });
  }
  void expect_normal_exit() {
    ASSERT_TRUE(session_.wait_for_exit()) << session_.screen_text();
    EXPECT_EQ(session_.exit_status(), 0) << session_.screen_text();
  }

  PtySession session_;
};

TEST_F(KeyboardE2eTest, TheCursorShowsTheInsertMode) {
  start_and_wait({"prompt Name: "}, "Name:");
  ASSERT_TRUE(wait_for_cursor(1, 7)) << session_.screen_text();
  EXPECT_EQ(session_.cursor().shape, CursorShape::kUnderline);
  session_.send(std::string("abc") + kHome);
  ASSERT_TRUE(session_.wait_for_text("Name: abc"));
  session_.send(kInsert);
  ASSERT_TRUE(wait_for_shape(CursorShape::kBlock));
  session_.send("X");
  ASSERT_TRUE(session_.wait_for_text("Name: Xabc")) << session_.screen_text();
  EXPECT_TRUE(wait_for_cursor(1, 8));
  EXPECT_EQ(session_.cursor().shape, CursorShape::kBlock);
  // Left switches insert mode off.
  session_.send(kLeft);
  ASSERT_TRUE(wait_for_shape(CursorShape::kUnderline));
  EXPECT_TRUE(wait_for_cursor(1, 7));
  session_.send("Y");
  ASSERT_TRUE(session_.wait_for_text("Name: Yabc")) << session_.screen_text();
  session_.send("\r");
  ASSERT_TRUE(session_.wait_for_text("value=[Yabc]")) << session_.screen_text();
  EXPECT_EQ(session_.row_text(2), "value=[Yabc]");
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, EditingKeysOfAnXterm) {
  // Ctrl-Left, Del, End, Ctrl-Right after the start, Backspace as DEL.
  start_and_wait({"prompt > "}, ">");
  session_.send("one two three\x1b[1;5D\x1b[1;5D\x1b[3~\x1b[F\x7f\x1b[1;5H");
  ASSERT_TRUE(session_.wait_for_text("> one wo thre")) << session_.screen_text();
  session_.send("\x1bOH\x1b[1;5C!\r");
  ASSERT_TRUE(session_.wait_for_text("value=[one !o thre]")) << session_.screen_text();
  EXPECT_EQ(session_.bell_count(), 1);  // Ctrl-Home
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, EditingKeysOfAnRxvt) {
  // Ctrl-Left twice, Ctrl-End; then its Alt-Left (ESC before the Left key),
  // which is the Esc key, erasing the line, and the Left key.
  PtyOptions options;
  options.environment = {"TERM=rxvt-unicode"};
  start_and_wait({"prompt > "}, ">", options);
  session_.send("one two three\x1bOd\x1bOd\x1b[8^X");
  ASSERT_TRUE(session_.wait_for_text("> one X")) << session_.screen_text();
  session_.send("\x1b\x1b[DY\r");
  ASSERT_TRUE(session_.wait_for_text("value=[Y]")) << session_.screen_text();
  EXPECT_EQ(session_.bell_count(), 0);
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, ALoneEscapeErasesTheLine) {
  start_and_wait({"prompt Name: "}, "Name:");
  session_.send("abc");
  ASSERT_TRUE(session_.wait_for_text("Name: abc"));
  session_.send("\x1b");
  ASSERT_TRUE(session_.wait_until([&] { return session_.row_text(1) == "Name:"; }))
      << session_.screen_text();
  session_.send("x\r");
  ASSERT_TRUE(session_.wait_for_text("value=[x]")) << session_.screen_text();
  expect_normal_exit();
}

// An Esc typed quickly before another key is the Esc key and then that key,
// never Alt with it.
TEST_F(KeyboardE2eTest, AnEscTypedQuicklyBeforeAKeyIsTheEscKey) {
  struct Case {
    const char* typed;
    const char* value;
  } cases[] = {{"abc\x1b"
                "CMT.TXT\r",
                "CMT.TXT"},
               {"abc\x1b\r", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PtySession session;
    PtyOptions options;
    options.argv = {QUERNO_KEYBOARD_DRIVER, "prompt Name: "};
    session.start(options);
    ASSERT_TRUE(session.wait_for_text("Name:")) << session.screen_text();
    session.send(c.typed);  // one write: the bytes arrive together
    ASSERT_TRUE(session.wait_for_text(std::string("value=[") + c.value + "]"))
        << session.screen_text();
    EXPECT_EQ(session.bell_count(), 0);
    ASSERT_TRUE(session.wait_for_exit());
  }
}

TEST_F(KeyboardE2eTest, KeysWithoutUseBeepOrDoNothing) {
  // Up, PgUp and Shift-F5 beep; F1, Ctrl-Up and a cursor report do not.
  start_and_wait({"prompt Name: "}, "Name:");
  session_.send("\x1b[A\x1bOP\x1b[5~\x1b[1;5A\x1b[15;2~\x1b[3;4Rq");
  ASSERT_TRUE(session_.wait_for_text("Name: q")) << session_.screen_text();
  EXPECT_EQ(session_.row_text(1), "Name: q");
  EXPECT_EQ(session_.bell_count(), 3);
  session_.send("\r");
  ASSERT_TRUE(session_.wait_for_text("value=[q]"));
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, ALineOfSeveralItemsIsRefused) {
  start_and_wait({"prompt Name: "}, "Name:");
  session_.send("A,B\r");
  ASSERT_TRUE(session_.wait_for_text("Redo from start")) << session_.screen_text();
  ASSERT_TRUE(wait_for_cursor(4, 7)) << session_.screen_text();
  EXPECT_EQ(session_.row_text(1), "Name: A,B");
  EXPECT_EQ(session_.row_text(2), "");
  EXPECT_EQ(session_.row_text(3), "Redo from start");
  EXPECT_EQ(session_.row_text(4), "Name:");
  session_.send("  ok  \r");
  ASSERT_TRUE(session_.wait_for_text("value=[ok]")) << session_.screen_text();
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, TheLineRunsOnOverTheNextRow) {
  start_and_wait({"prompt " + std::string(75, 'P')}, "PPP");
  session_.send("abcde");
  // The cursor's cell would lie past column 80: it stands on the next row.
  ASSERT_TRUE(wait_for_cursor(2, 1)) << session_.screen_text();
  EXPECT_EQ(session_.row_text(1), std::string(75, 'P') + "abcde");
  session_.send("fg");
  ASSERT_TRUE(wait_for_cursor(2, 3)) << session_.screen_text();
  session_.send(std::string(kLeft) + kLeft + kLeft);
  ASSERT_TRUE(wait_for_cursor(1, 80)) << session_.screen_text();
  // Enter on row 1: the line end starts from there, and the value takes row 2.
  session_.send("\r");
  ASSERT_TRUE(session_.wait_for_text("value=[abcdefg]")) << session_.screen_text();
  EXPECT_EQ(session_.row_text(2), "value=[abcdefg]");
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, CtrlTDrawsTheFunctionKeyLine) {
  start_and_wait({"prompt Name: "}, "Name:");
  session_.send("ab\x14");
  ASSERT_TRUE(session_.wait_until([&] { return session_.row_text(25).starts_with("1       2"); }))
      << session_.screen_text();
  EXPECT_EQ(session_.row_text(1), "Name: ab");
  session_.send("\x14");
  ASSERT_TRUE(session_.wait_until([&] { return session_.row_text(25).empty(); }));
  session_.send("\r");
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, CtrlCEndsTheProgramBehindTheTypedText) {
  start_and_wait({"prompt Name: "}, "Name:");
  session_.send(std::string("abc") + kHome);
  ASSERT_TRUE(wait_for_cursor(1, 7)) << session_.screen_text();
  session_.send("\x03");
  ASSERT_TRUE(session_.wait_for_text("Hit any key to return to system")) << session_.screen_text();
  EXPECT_EQ(session_.row_text(1), "Name: abc*Break*");
  EXPECT_EQ(session_.row_text(2), "Hit any key to return to system");
  ASSERT_TRUE(session_.wait_until([&] { return !session_.cursor().visible; }));
  // Not echoed, and the program ends.
  bool ended = false;
  for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
    session_.send("z");
    ended = session_.wait_for_exit(milliseconds{1000});
  }
  ASSERT_TRUE(ended) << session_.screen_text();
  EXPECT_EQ(session_.exit_status(), 130);
  EXPECT_EQ(session_.screen_text().find('z'), std::string::npos) << session_.screen_text();
}

TEST_F(KeyboardE2eTest, ReadKeyGivesTheCharacterOrZero) {
  start_and_wait({"line ready", "key", "key", "key", "key"}, "ready");
  session_.send("\x1b[A");
  ASSERT_TRUE(session_.wait_for_text("key=0")) << session_.screen_text();
  EXPECT_FALSE(session_.cursor().visible);
  session_.send("\r");
  ASSERT_TRUE(session_.wait_for_text("key=13")) << session_.screen_text();
  session_.send("\x03");
  ASSERT_TRUE(session_.wait_for_text("key=3")) << session_.screen_text();
  session_.send("\x1b");
  ASSERT_TRUE(session_.wait_for_text("key=27")) << session_.screen_text();
  expect_normal_exit();
  EXPECT_EQ(session_.row_text(2), "key=0");
}

// The pause takes no key for a moment and then discards what came: keys
// typed before it, and keys typed one after another from the moment it shows,
// are lost until the moment is over; then one key ends it.
TEST_F(KeyboardE2eTest, ThePauseDiscardsKeysTypedBeforeAndDuringIt) {
  start({"line waiting", "pause"});
  session_.send("abc");
  ASSERT_TRUE(session_.wait_for_text("waiting")) << session_.screen_text();
  const auto shown = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration last_lost{-1};
  bool ended = false;
  for (int attempt = 0; attempt < 100 && !ended; ++attempt) {
    const auto sent = std::chrono::steady_clock::now();
    session_.send("z");
    ended = session_.wait_for_text("paused", milliseconds{50});
    if (!ended) last_lost = sent - shown;
  }
  ASSERT_TRUE(ended) << session_.screen_text();
  // The pause lasts half a second; a key typed a tenth of a second after it
  // showed must still have been lost.
  EXPECT_GE(last_lost, milliseconds{100}) << "a key typed during the pause ended it";
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, RedirectedInputFromAFile) {
  TempDir dir;
  write_file(dir.file("in.txt"), "A:\\NOTE.TXT\r\nA,B\r\n");
  PtyOptions options;
  options.stdin_file = dir.file("in.txt");
  start({"prompt Name: ", "prompt Next: "}, options);
  ASSERT_TRUE(session_.wait_for_text("error=62")) << session_.screen_text();
  EXPECT_EQ(session_.row_text(1), "Name: A:\\NOTE.TXT");
  EXPECT_EQ(session_.row_text(2), "value=[A:\\NOTE.TXT]");
  EXPECT_EQ(session_.row_text(3), "Next: A,B");
  EXPECT_EQ(session_.row_text(5), "Redo from start");
  // The input ended with the cursor behind the prompt: the recovery's line
  // follows there.
  EXPECT_EQ(session_.row_text(6), "Next: error=62");
  expect_normal_exit();
}

TEST_F(KeyboardE2eTest, RedirectedOutputTakesThePromptAndTheLine) {
  TempDir dir;
  PtyOptions options;
  options.stdout_file = dir.file("out.txt");
  start_and_wait({"screen ready", "prompt Name: "}, "ready", options);
  // With the output redirected the terminal is the program's only while it
  // reads keys: what is typed before that, the terminal itself echoes.
  ASSERT_TRUE(session_.wait_until([&] {
    return (session_.terminal_mode().c_lflag & (ECHO | ICANON)) == 0;
  })) << session_.screen_text();
  session_.send("hello");
  ASSERT_TRUE(session_.wait_until([&] { return session_.row_text(2) == "hello"; }))
      << session_.screen_text();
  session_.send(std::string(kLeft) + kLeft + "\r");
  expect_normal_exit();
  EXPECT_EQ(read_file(dir.file("out.txt")), "Name: lohello\r\nvalue=[hello]\r\n");
  EXPECT_EQ(session_.row_text(1), "ready");
  EXPECT_EQ(session_.row_text(2), "hello");
}

}  // namespace
}  // namespace querno::testing
