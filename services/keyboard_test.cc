#include "services/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/terminal_fake.h"
#include "services/console.h"
#include "services/error_layer.h"
#include "services/testing/raised_code.h"
#include "services/testing/recording_end.h"

namespace querno {
namespace {

using platform::FakeStandardStreams;
using platform::FakeTerminal;

class KeyboardTest : public ::testing::Test {
 protected:
  void start(bool input_is_console, bool output_is_console) {
    streams_.set_input_is_console(input_is_console);
    streams_.set_output_is_console(output_is_console);
    console_ = std::make_unique<Console>(terminal_, streams_);
    keyboard_ = std::make_unique<Keyboard>(*console_, errors_, terminal_, streams_);
  }
  // Standard input redirected from `bytes`, standard output the console.
  void start_with_input(std::string_view bytes) {
    streams_.add_input(bytes);
    start(false, true);
  }
  // The keyboard typing `bytes` on the terminal.
  void start_with_keys(std::string_view bytes, bool output_is_console = true) {
    terminal_.add_input(bytes);
    start(true, output_is_console);
  }
  // Row `row` of the screen without its trailing blanks.
  std::string row(int row) const {
    std::string text = console_->row_text(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // The code that `body` raised; 0 when it raised none.
  // The exit status with which `body` ended the program; nullopt when it
  // returned.
  static std::optional<int> exit_status_of(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return std::nullopt;
  }

  // The order matters: errors_ is built from end_, and keyboard_, which refers to console_ and
  // errors_, is destroyed before them.
  FakeTerminal terminal_;
  FakeStandardStreams streams_;
  RecordingEnd end_;
  ErrorLayer errors_{end_};
  std::unique_ptr<Console> console_;
  std::unique_ptr<Keyboard> keyboard_;
};

struct ValueCase {
  std::string typed;
  std::string value;
};

void PrintTo(const ValueCase& value_case, std::ostream* out) { *out << value_case.typed; }

class ValueTest : public KeyboardTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, GivesTheValueOfTheOneItem) {
  // The line is accepted at the carriage return; the line feed stays unread.
  start_with_input(GetParam().typed + "\r\n");
  EXPECT_EQ(keyboard_->prompt_line("Name: ").bytes(), GetParam().value);
  const std::string shown = "Name: " + GetParam().typed;
  EXPECT_EQ(row(1), shown.substr(0, shown.find_last_not_of(' ') + 1));
  EXPECT_EQ(console_->position(), (platform::CursorPosition{2, 1}));
}

// Blanks around an item fall away unless quotes enclose them. Without a closing quote the item
// runs to the end of the line, comma and blank included.
INSTANTIATE_TEST_SUITE_P(Lines, ValueTest,
                         ::testing::Values(ValueCase{"", ""}, ValueCase{"   ", ""},
                                           ValueCase{"A:\\NOTE.TXT", "A:\\NOTE.TXT"},
                                           ValueCase{"  REPORT.TXT  ", "REPORT.TXT"},
                                           ValueCase{"\" a  b \"", " a  b "},
                                           ValueCase{"\"a\"   ", "a"},
                                           ValueCase{"\"open quote, ", "open quote, "}));

class RefusedTest : public KeyboardTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusedTest, SaysRedoFromStartAndAsksAgain) {
  start_with_input(GetParam() + "\rOK\r");
  EXPECT_EQ(keyboard_->prompt_line("Name: ").bytes(), "OK");
  EXPECT_EQ(row(1), "Name: " + GetParam());
  // take_apart ends a line before the message, which leaves row 2 empty. A parse failure would put
  // its own text on row 3, so these rows also show that the line was refused for what follows its
  // first item.
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "Redo from start");
  EXPECT_EQ(row(4), "Name: OK");
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedTest,
                         ::testing::Values("A,B", "A ,", ",", "\"a\" b", "\"a\",b"));

TEST_F(KeyboardTest, RedirectedBytesActAsTheirKeys) {
  // 8 Backspace, 10 nothing, 0 typed as 254, 253 typed, 9 Tab, 27 Esc,
  // 29 Left, 28 Right.
  start_with_input(std::string("ab\x08"
                               "c\n",
                               5) +
                   std::string(1, '\0') +
                   "\xfd\t!\r"
                   "xyz\x1bq\x1d\x1c\x1c"
                   "r\r");
  // Backspace removes b, and the Tab at cursor 4 types 8 - 4 % 8 = 4 blanks.
  EXPECT_EQ(keyboard_->prompt_line("").bytes(), "ac\xfe\xfd    !");
  // Esc clears xyz. After q, Left and Right come back to the end, where the second Right types a
  // blank.
  EXPECT_EQ(keyboard_->prompt_line("").bytes(), "q r");
}

TEST_F(KeyboardTest, TheEndOfRedirectedInputRaises62) {
  start_with_input("");
  EXPECT_EQ(code_raised_by([&] { keyboard_->prompt_line("Name: "); }), codes::kInputPastEnd);
}

TEST_F(KeyboardTest, InputEndingInsideALineRaises62WithTheCursorAtItsEnd) {
  start_with_input("abc\x1d\x1d");
  EXPECT_EQ(code_raised_by([&] { keyboard_->prompt_line("Name: "); }), codes::kInputPastEnd);
  EXPECT_EQ(row(1), "Name: abc");
  // The two Lefts left the cursor on b; the end of the input moves it behind c, to column 6 + 3 +
  // 1 = 10.
  EXPECT_EQ(console_->position().column, 10);
}

TEST_F(KeyboardTest, ALineOfTypeAheadFromAFileIsTakenInGroups) {
  // A file always has a byte waiting: 300 characters arrive as groups of
  // 16, and the groups that would pass 255 characters are refused whole.
  start_with_input(std::string(300, 'x') + "\r");
  // Fifteen groups make 240 characters. Each of the next three would make 256 and is refused with
  // a beep; the last 12, taken at Enter, fit and give 252.
  EXPECT_EQ(keyboard_->prompt_line("").length(), 15u * 16 + 12);
  EXPECT_EQ(std::count(terminal_.output().begin(), terminal_.output().end(), '\a'), 3);
}

TEST_F(KeyboardTest, TerminalKeysEditTheLine) {
  // Left, Ins, Home, Del, End, Ctrl-Left.
  start_with_keys("abc\x1b[D\x1b[2~X\x1b[H\x1b[3~\x1b[F def\x1b[1;5DZ\r");
  // Ins puts X before c, giving abXc. Home switches insert mode off again and Del removes a, so
  // after Ctrl-Left the Z overwrites d instead of pushing it along.
  EXPECT_EQ(keyboard_->prompt_line("? ").bytes(), "bXc Zef");
  EXPECT_EQ(row(1), "? bXc Zef");
}

TEST_F(KeyboardTest, CtrlTSwitchesTheFunctionKeyLine) {
  start_with_keys("a\x14\r");
  keyboard_->prompt_line("");
  EXPECT_TRUE(console_->function_key_line());
  EXPECT_EQ(row(25).substr(0, 10), "1       2 ");
}

TEST_F(KeyboardTest, KeyboardWithRedirectedOutputEchoesOnTheScreen) {
  start_with_keys("hello\x1b[D\x1b[D\r", /*output_is_console=*/false);
  EXPECT_EQ(keyboard_->prompt_line("Name: ").bytes(), "hello");
  // The output takes the line at Enter, after the part from the cursor on.
  EXPECT_EQ(streams_.output(), "Name: lohello\r\n");
  EXPECT_EQ(row(1), "hello");
  EXPECT_EQ(console_->position(), (platform::CursorPosition{2, 1}));
  EXPECT_NE(terminal_.output().find("hello"), std::string::npos);
}

// With standard output redirected, the terminal is in raw mode while keys are
// read from it, and only then.
TEST_F(KeyboardTest, WithRedirectedOutputRawModeOnlyWhileKeysAreRead) {
  start_with_keys("a\rb", /*output_is_console=*/false);
  EXPECT_FALSE(terminal_.raw());
  keyboard_->prompt_line("? ");
  EXPECT_FALSE(terminal_.raw());
  EXPECT_EQ(keyboard_->read_key().view(), "b");
  EXPECT_FALSE(terminal_.raw());
  terminal_.add_input("c");
  keyboard_->wait_for_key_after_pause();
  EXPECT_FALSE(terminal_.raw());
  EXPECT_EQ(terminal_.reads_without_raw_mode(), 0);
  EXPECT_EQ(terminal_.raw_mode_changes(), 6);
  EXPECT_EQ(terminal_.query_count(), 0);
}

// On a terminal of plain bytes the typing shows in the output, where it is
// typed, and the line is not written a second time at Enter.
TEST_F(KeyboardTest, APlainTerminalShowsTheTypingOnce) {
  platform::TerminalTraits dumb;
  dumb.addresses_cursor = false;
  terminal_.set_traits(dumb);
  start_with_keys(
      "ab\x7f"
      "c\r");
  EXPECT_EQ(keyboard_->prompt_line("Name: ").bytes(), "ac");
  EXPECT_EQ(streams_.output(), "Name: ab\b \bc\r\n");
  EXPECT_EQ(terminal_.output(), "");
  EXPECT_EQ(terminal_.reads_without_raw_mode(), 0);
  EXPECT_FALSE(terminal_.raw());
}

TEST_F(KeyboardTest, BothRedirectedTheTypingShowsNowhere) {
  streams_.add_input("A,B\rhello\x1d\x1d\r");
  start(false, false);
  EXPECT_EQ(keyboard_->prompt_line("Name: ").bytes(), "hello");
  // The refused line was entered with the cursor at its end, so no part of it is written twice;
  // hello was entered with the cursor at 3, which puts lo in front.
  EXPECT_EQ(streams_.output(), "Name: A,B\r\n\r\nRedo from start\r\nName: lohello\r\n");
  EXPECT_EQ(row(1), "");
  EXPECT_FALSE(console_->cursor_visible());
}

TEST_F(KeyboardTest, BreakEndsTheProgramBehindTheTypedText) {
  start_with_keys("abc\x1b[H\x03typed ahead");
  EXPECT_EQ(exit_status_of([&] { keyboard_->prompt_line("Name: "); }), ErrorLayer::kStatusBreak);
  EXPECT_EQ(console_->position().column, 10);
  EXPECT_EQ(terminal_.discard_count(), 1);
  EXPECT_EQ(terminal_.input_left(), 0u);
  EXPECT_EQ(end_.output, "*Break*\r\nHit any key to return to system\r\n");
  EXPECT_EQ(end_.pauses, 1);
}

TEST_F(KeyboardTest, BreakFromRedirectedInput) {
  start_with_input("ab\x03");
  EXPECT_EQ(exit_status_of([&] { keyboard_->prompt_line(""); }), ErrorLayer::kStatusBreak);
  // The pending group enters the line before Ctrl-C acts, so ab is still drawn.
  EXPECT_EQ(row(1), "ab");
}

// A wait for keys that a request to end the program cut short gives no key;
// the run stops instead of taking the input for ended.
struct StopCase {
  const char* name;
  bool from_terminal;
  bool prompt;  // prompt_line; read_key otherwise
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopWhileWaitingTest : public KeyboardTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWhileWaitingTest, StopsTheRunWithTheStopLine) {
  const StopCase& c = GetParam();
  if (c.from_terminal) {
    start_with_keys("ab");
  } else {
    start_with_input("ab");
  }
  end_.stop_request = SIGTERM;
  EXPECT_EQ(exit_status_of([&] {
              if (c.prompt) keyboard_->prompt_line("Name: ");
              keyboard_->read_key();
              keyboard_->read_key();
              keyboard_->read_key();
            }),
            128 + SIGTERM);
  EXPECT_EQ(end_.notices, std::vector<std::string>{
                              "stopped by signal 15 (Terminated) before the end of the run"});
  EXPECT_EQ(end_.pauses, 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopWhileWaitingTest,
                         ::testing::Values(StopCase{"PromptOnTheTerminal", true, true},
                                           StopCase{"PromptOnRedirectedInput", false, true},
                                           StopCase{"KeyOnTheTerminal", true, false},
                                           StopCase{"KeyOnRedirectedInput", false, false}),
                         [](const ::testing::TestParamInfo<StopCase>& param_info) {
                           return param_info.param.name;
                         });

// A name reaches the program in the bytes that came: from a UTF-8 terminal
// as UTF-8, though the line holds (and shows) its CP437 characters, from
// other terminals and from redirected input as they are.
TEST_F(KeyboardTest, ANameTypedGivesTheBytesThatTheKeysSent) {
  struct Case {
    bool from_terminal;
    bool utf8;
    std::string typed;
    std::string value;
    std::string shown;  // the line's cells
  } cases[] = {
      {true, true, "\xc3\xa9.txt\r", "\xc3\xa9.txt", "\x82.txt"},
      {true, false, "\xe9.txt\r", "\xe9.txt", "\xe9.txt"},
      {false, true, "\xc3\xa9.txt\r\n", "\xc3\xa9.txt", "\xc3\xa9.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    terminal_.set_utf8(c.utf8);
    console_.reset();
    if (c.from_terminal) {
      start_with_keys(c.typed);
    } else {
      start_with_input(c.typed);
    }
    EXPECT_EQ(keyboard_->prompt_line("> ").bytes(), c.value);
    EXPECT_EQ(row(1), "> " + c.shown);
  }
}

// On a terminal a line feed is Enter: the terminal's own mode turns Enter
// typed ahead into one. From redirected input it has no effect.
TEST_F(KeyboardTest, ALineFeedFromTheTerminalIsEnter) {
  start_with_keys("cmt.txt\nrest\r");
  EXPECT_EQ(keyboard_->prompt_line("> ").bytes(), "cmt.txt");
  EXPECT_EQ(keyboard_->read_key().view(), "r");
  terminal_.discard_input();
  console_.reset();
  start_with_keys("\n");
  EXPECT_EQ(keyboard_->read_key().view(), "\r");
  console_.reset();
  start_with_input("cmt\n.txt\r");
  EXPECT_EQ(keyboard_->prompt_line("> ").bytes(), "cmt.txt");
}

TEST_F(KeyboardTest, ReadKeyGivesTheCharacterOrZero) {
  terminal_.set_utf8(false);
  // Up, Enter, Ctrl-C, Esc and x, Alt-Up, a report, F5, 253 (passed over), k.
  start_with_keys("\x1b[A\r\x03\x1bx\x1b[1;3A\x1b[3;7R\x1b[15~\xfdk");
  for (std::string_view expected :
       {std::string_view("\0", 1), std::string_view("\r"), std::string_view("\x03"),
        std::string_view("\x1b"), std::string_view("x"), std::string_view("\0", 1),
        std::string_view("\0", 1), std::string_view("k")}) {
    EXPECT_EQ(keyboard_->read_key().view(), expected);
  }
  EXPECT_FALSE(console_->cursor_visible());
  EXPECT_EQ(row(1), "");
}

TEST_F(KeyboardTest, ReadKeyFromRedirectedInputRaises62AtItsEnd) {
  start_with_input(std::string("\xfd\0", 2));
  EXPECT_EQ(keyboard_->read_key().view(), "\xfd");
  EXPECT_EQ(keyboard_->read_key().view(), std::string_view("\0", 1));
  EXPECT_EQ(code_raised_by([&] { keyboard_->read_key(); }), codes::kInputPastEnd);
}

TEST_F(KeyboardTest, ReadKeyRaises62WhenTheTerminalHasGone) {
  start_with_keys("k");
  EXPECT_EQ(keyboard_->read_key().view(), "k");
  EXPECT_EQ(code_raised_by([&] { keyboard_->read_key(); }), codes::kInputPastEnd);
}

// Ctrl-C and the other signal keys are keys while the keyboard reads the
// terminal, and only then.
TEST_F(KeyboardTest, TheTerminalsSignalKeysAreKeysOnlyWhileKeysAreRead) {
  start_with_keys("ab\rk");
  EXPECT_EQ(keyboard_->prompt_line("? ").bytes(), "ab");
  EXPECT_FALSE(terminal_.reading_keys());
  EXPECT_EQ(keyboard_->read_key().view(), "k");
  EXPECT_FALSE(terminal_.reading_keys());
  keyboard_->wait_for_key_after_pause();
  EXPECT_FALSE(terminal_.reading_keys());
  EXPECT_EQ(terminal_.reads_outside_key_reading(), 0);
}

TEST_F(KeyboardTest, ThePauseDiscardsTheKeysTypedBefore) {
  start_with_keys("abc");
  // Sleeps for the real half second before it discards the keys.
  keyboard_->wait_for_key_after_pause();
  EXPECT_EQ(terminal_.discard_count(), 1);
  EXPECT_EQ(terminal_.input_left(), 0u);
}

}  // namespace
}  // namespace querno
