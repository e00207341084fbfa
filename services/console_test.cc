/*
 * Drives a Console against an in-memory terminal and standard streams, and checks it from two
 * sides: the cells, colours and output position it keeps in memory, and the exact bytes the fakes
 * recorded. A typical test sets up the fakes, lets the fixture build the console (which reads
 * size, cursor report, traits and redirection while it is constructed), clears the recorded
 * terminal output, performs an operation and compares. The order matters: a trait or redirection
 * set after construction comes too late for the output mode, and start-up bytes left in the record
 * would spoil an exact comparison. The later tests cover terminals without a cursor report,
 * redirected output and windows that change size.
 */
#include "services/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "platform/testing/terminal_fake.h"
#include "services/error_code.h"
#include "services/testing/raised_code.h"

namespace querno {
namespace {

using platform::CursorPosition;
using platform::FakeStandardStreams;
using platform::FakeTerminal;

// Owns the fakes and the console under test. Tests that loop over cases call start() again for a
// fresh console, but the fakes carry on, so recorded output and settings last from one case to the
// next unless they are reset.
class ConsoleTest : public ::testing::Test {
 protected:
  // A console on an 80 x 25 terminal whose cursor stands at `start`.
  Console& start(CursorPosition start = {1, 1}, platform::TerminalSize size = {80, 25}) {
    // Size and report have to be in place before the constructor below runs, because it takes its
    // dimensions and its first output position from them.
    terminal_.set_size(size);
    terminal_.set_cursor_report(start);
    // Without this reset, make_unique would build the new console first and the assignment would
    // destroy the old one afterwards, so the old destructor would hand back a terminal that the
    // new console had just set up.
    console_.reset();  // hands the terminal back before the next one takes it
    console_ = std::make_unique<Console>(terminal_, streams_);
    return *console_;
  }
  Console& start_redirected() {
    // This has to come before start(), since the constructor fixes the output mode. The flag stays
    // set on the fake for the rest of the test.
    streams_.set_output_is_console(false);
    return start();
  }
  // Fills row `row` of the screen with `character` (from column 1).
  void fill_row(int row, char character) {
    // The row is reached by control codes, so start() must have run. For row 3: code 11 goes to
    // 1,1, two codes 31 go down to 3,1, and 80 characters leave the position at 3,81. The row is
    // then full but nothing has wrapped or scrolled yet. The text is 80 wide, so this suits an
    // 80-column screen.
    console_->write_char(11);  // row 1, column 1
    for (int i = 1; i < row; ++i) console_->write_char(31);
    console_->write_text(Text(std::string(80, character)));
  }

  // Declared before console_, because members are destroyed in reverse order: the console's
  // destructor still writes to the terminal and streams it holds by reference.
  FakeTerminal terminal_;
  FakeStandardStreams streams_;
  std::unique_ptr<Console> console_;
};

TEST_F(ConsoleTest, StartsWithColourSevenOnBlackAtTheTerminalCursor) {
  Console& console = start({5, 12});
  EXPECT_EQ(console.mode(), OutputMode::kScreen);
  EXPECT_EQ(console.foreground(), 7);
  EXPECT_EQ(console.background(), 0);
  EXPECT_EQ(console.attribute(), 7);
  EXPECT_EQ(console.position(), (CursorPosition{5, 12}));
  EXPECT_TRUE(terminal_.raw());
  EXPECT_FALSE(console.cursor_visible());
  // The cursor is hidden, and the scroll region covers rows 1 to 24 of 25, which keeps the last
  // row out of any scroll.
  EXPECT_NE(terminal_.output().find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(terminal_.output().find("\x1b[1;24r"), std::string::npos);
}

TEST_F(ConsoleTest, StartsAtHomeWithoutAReportOrATerminal) {
  terminal_.set_cursor_report(std::nullopt);
  Console without_report(terminal_, streams_);
  EXPECT_EQ(without_report.position(), (CursorPosition{1, 1}));

  FakeTerminal absent;
  absent.set_present(false);
  // The absent terminal has a report ready, so a console that asked anyway would start at 9,9 and
  // raise the query count. The test expects neither.
  absent.set_cursor_report(CursorPosition{9, 9});
  Console without_terminal(absent, streams_);
  EXPECT_EQ(without_terminal.position(), (CursorPosition{1, 1}));
  EXPECT_EQ(absent.query_count(), 0);
  without_terminal.print_line("still kept in memory");
  EXPECT_EQ(without_terminal.row_text(1).substr(0, 20), "still kept in memory");
}

// A cursor found on row 25 lies outside the text window, so the position becomes row 24 in the
// same column, and a scroll is owed that makes room for it. The scroll is put off until the first
// operation.
TEST_F(ConsoleTest, StartOnTheLastRowScrollsTheWindowAtTheFirstOperation) {
  Console& console = start({25, 7});
  EXPECT_EQ(console.position(), (CursorPosition{24, 7}));
  terminal_.clear_output();
  // The operation chosen is a colour change, to show that the owed scroll comes before it: the
  // line feed goes out in the starting colours, not in colour 4.
  console.set_colour(4, 0);
  // The scroll: a line feed on the bottom row of the window, in colour 7.
  EXPECT_EQ(terminal_.output(), "\x1b[0;39;49m\x1b[24;1H\n");
  console.print_text("first");
  // The column survives the move up from row 25: six blanks, then the text from column 7.
  EXPECT_EQ(console.row_text(24).substr(0, 12), "      first ");
  EXPECT_EQ(console.cell(24, 7).attribute, 4);
  console.line_end();
  EXPECT_EQ(console.position(), (CursorPosition{24, 1}));
}

TEST_F(ConsoleTest, FitRuleStartsANewLineOnlyWhenTheItemDoesNotFit) {
  // An item fits when column - 1 + length is at most 80. From column 2, 79 characters end exactly
  // in column 80 and 80 do not fit; from column 41, 40 just fit. At column 1 a line end would gain
  // nothing, so even 300 characters start there and wrap.
  struct Case {
    int column;
    std::size_t length;
    bool new_line;
  } cases[] = {
      {1, 80, false}, {1, 300, false}, {2, 79, false}, {2, 80, true},
      {80, 1, false}, {80, 2, true},   {2, 256, true}, {41, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << ", length " << c.length);
    terminal_.clear_output();
    Console& console = start({3, c.column});
    console.print_text(Text(std::string(c.length, 'x')));
    int first_row = c.new_line ? 4 : 3;
    int first_column = c.new_line ? 1 : c.column;
    EXPECT_EQ(console.cell(first_row, first_column).character, 'x');
    // The cell where the item would have begun must still be blank, which shows that the line end
    // came before the first character and not after a part of the text.
    if (c.new_line) {
      EXPECT_EQ(console.cell(3, c.column).character, ' ');
    }
  }
}

TEST_F(ConsoleTest, FitRuleInRedirectedOutputUsesTheColumnCounter) {
  Console& console = start_redirected();
  // 70 and 10 characters bring the counter to 81, one past the width, with no line end so far. The
  // single "c" no longer fits, so CR LF goes out first and the counter ends at 2.
  console.print_text(Text(std::string(70, 'a')));
  console.print_text(Text(std::string(10, 'b')));
  console.print_text("c");
  EXPECT_EQ(streams_.output(), std::string(70, 'a') + std::string(10, 'b') + "\r\nc");
  EXPECT_EQ(console.column(), 2);
}

TEST_F(ConsoleTest, TextEndingInTheLastColumnLeavesTheRowFull) {
  Console& console = start({2, 71});
  console.print_text("0123456789");
  // Column 81 marks a full row whose wrap is still owed. A line end from here goes to row 3 and
  // not to row 4; wrapping at once would leave an empty row after each text that exactly fills its
  // line.
  EXPECT_EQ(console.position(), (CursorPosition{2, 81}));
  console.line_end();
  EXPECT_EQ(console.position(), (CursorPosition{3, 1}));

  console.print_text(Text(std::string(80, 'f')));
  // Here the owed wrap is carried out by the next character: it moves from 3,81 to 4,1, is written
  // there, and leaves the position at 4,2.
  console.write_char('g');
  EXPECT_EQ(console.cell(4, 1).character, 'g');
  EXPECT_EQ(console.position(), (CursorPosition{4, 2}));
}

TEST_F(ConsoleTest, TextLongerThanALineWrapsAtTheLastColumn) {
  Console& console = start();
  console.print_text(Text(std::string(80, 'a') + "bc"));
  EXPECT_EQ(console.row_text(1), std::string(80, 'a'));
  EXPECT_EQ(console.row_text(2).substr(0, 3), "bc ");
  EXPECT_EQ(console.position(), (CursorPosition{2, 3}));
}

TEST_F(ConsoleTest, PrintLineOfTheEmptyTextWritesOnlyALineEnd) {
  Console& console = start({4, 30});
  console.print_line("");
  EXPECT_EQ(console.position(), (CursorPosition{5, 1}));
  EXPECT_EQ(console.row_text(4), std::string(80, ' '));
}

TEST_F(ConsoleTest, LineEndAtTheBottomOfTheWindowScrollsItAndKeepsTheLastRow) {
  Console& console = start();
  console.set_function_key_line(true);
  std::string keys = console.row_text(25);
  fill_row(1, 'A');
  fill_row(2, 'B');
  fill_row(24, 'Z');
  // Colours are changed just before the scroll so that the new row can be told from the old ones:
  // its blanks must have attribute 0x12, background 1 in the high half and foreground 2 in the low
  // half.
  console.set_colour(2, 1);
  console.line_end();
  EXPECT_EQ(console.position(), (CursorPosition{24, 1}));
  // One scroll and no more: row 2's text is now in row 1 and row 24's in row 23. The full row 24
  // and the line end together cost a single step.
  EXPECT_EQ(console.row_text(1), std::string(80, 'B'));
  EXPECT_EQ(console.row_text(23), std::string(80, 'Z'));
  EXPECT_EQ(console.row_text(24), std::string(80, ' '));
  EXPECT_EQ(console.cell(24, 80).attribute, 0x12);
  EXPECT_EQ(console.row_text(25), keys);
}

TEST_F(ConsoleTest, LineEndOnTheLastRowScrollsTheWindowToo) {
  Console& console = start({24, 1});
  // 79 characters, not 80: a full row would get its own line end before the command and scroll the
  // window once more, and the text would end up in row 22.
  console.write_text(Text(std::string(79, 'Y')));
  console.begin_outside_command();
  // The command is made to leave the cursor on row 25, outside the text window. The console
  // answers with a line end, which scrolls the in-memory window and moves the row of Y up to row
  // 23.
  terminal_.set_cursor_report(CursorPosition{25, 10});
  console.end_outside_command();
  EXPECT_EQ(console.position(), (CursorPosition{24, 1}));
  EXPECT_EQ(console.row_text(23), std::string(79, 'Y') + " ");
}

TEST_F(ConsoleTest, ControlCodesActAsTheirTableSays) {
  // The edges are what matter here. A TAB from column 80 stops at 81, the full row, because 81 - 1
  // is divisible by 8. Code 28 wraps from the end of row 3 to 4,1 but stays put at 24,80, and 29
  // goes from 3,1 to 2,80 but stays at 1,1. Codes 30 and 31 stop at rows 1 and 24, so cursor codes
  // do not scroll.
  struct Case {
    std::uint8_t code;
    CursorPosition from;
    CursorPosition to;
  } cases[] = {
      {9, {3, 1}, {3, 9}},      {9, {3, 9}, {3, 17}},     {9, {3, 5}, {3, 9}},
      {9, {3, 80}, {3, 81}},    {10, {3, 40}, {4, 1}},    {13, {3, 40}, {4, 1}},
      {11, {7, 40}, {1, 1}},    {28, {3, 40}, {3, 41}},   {28, {3, 80}, {4, 1}},
      {28, {24, 80}, {24, 80}}, {29, {3, 40}, {3, 39}},   {29, {3, 1}, {2, 80}},
      {29, {1, 1}, {1, 1}},     {30, {3, 40}, {2, 40}},   {30, {1, 40}, {1, 40}},
      {31, {3, 40}, {4, 40}},   {31, {24, 40}, {24, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "code " << int{c.code} << " from " << c.from.row << "," << c.from.column);
    Console& console = start(c.from);
    console.write_char(c.code);
    EXPECT_EQ(console.position(), c.to);
  }
}

TEST_F(ConsoleTest, TabWritesBlanksInTheCurrentColours) {
  Console& console = start({3, 5});
  console.write_char('x');
  console.set_colour(1, 2);
  // The TAB starts in column 6 and goes to column 9, so it writes blanks into columns 6 to 8. They
  // take attribute 0x21, background 2 and foreground 1, instead of leaving the old cells as they
  // were.
  console.write_char(9);
  EXPECT_EQ(console.cell(3, 6).character, ' ');
  EXPECT_EQ(console.cell(3, 8).attribute, 0x21);
}

TEST_F(ConsoleTest, BellAndFormFeedInAText) {
  Console& console = start();
  console.print_text("ab");
  terminal_.clear_output();
  console.write_char(7);
  // The bell goes out as a bare byte, without a cursor move or colour sequence, and takes no cell.
  // Code 12 then clears the screen and goes home.
  EXPECT_EQ(terminal_.output(), "\a");
  EXPECT_EQ(console.position(), (CursorPosition{1, 3}));
  console.write_char(12);
  EXPECT_EQ(console.row_text(1), std::string(80, ' '));
  EXPECT_EQ(console.position(), (CursorPosition{1, 1}));
}

TEST_F(ConsoleTest, ShowCharWritesEveryCodeAsACharacter) {
  Console& console = start({2, 1});
  for (std::uint8_t code : {7, 9, 10, 13, 12, 0, 255}) console.show_char(code);
  // The length 8 is given because the text holds a zero byte, which would otherwise end the string
  // after five characters.
  EXPECT_EQ(console.row_text(2).substr(0, 8), std::string("\a\t\n\r\f\0\xff ", 8));
  EXPECT_EQ(console.position(), (CursorPosition{2, 8}));
  // On a UTF-8 terminal the codes show as their glyphs.
  EXPECT_NE(terminal_.output().find("•○◙♪♀ \u00a0"), std::string::npos);
}

TEST_F(ConsoleTest, SetColourChecksEveryValueBeforeChangingAnything) {
  // An invalid value anywhere must leave the rest untouched: 0, 0, 16 fails on the border although
  // both colours are valid. A border alone is enough to make a call valid, but a call with no
  // value at all fails.
  struct Case {
    std::optional<int> foreground, background, border;
    bool valid;
  } cases[] = {
      {16, 0, {}, true},   {31, 15, 15, true}, {0, 0, {}, true},    {{}, 3, {}, true},
      {{}, {}, 2, true},   {32, 0, {}, false}, {7, 16, {}, false},  {-1, 0, {}, false},
      {256, 0, {}, false}, {0, 0, 16, false},  {{}, {}, {}, false}, {3, 0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground.value_or(-99) << "/"
                                    << c.background.value_or(-99) << "/" << c.border.value_or(-99));
    Console& console = start();
    // A known starting pair, 12 on 1 (attribute 0x1c), so that values left out of a case can be
    // seen to keep it and a failed call can be seen to change nothing.
    console.set_colour(12, 1);
    ErrorCode code =
        code_raised_by([&] { console.set_colour(c.foreground, c.background, c.border); });
    if (c.valid) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(console.foreground(), c.foreground.value_or(12));
      EXPECT_EQ(console.background(), c.background.value_or(1));
    } else {
      EXPECT_EQ(code, codes::kIllegalFunctionCall);
      EXPECT_EQ(console.foreground(), 12);
      EXPECT_EQ(console.background(), 1);
      EXPECT_EQ(console.attribute(), 0x1c);
    }
  }
}

TEST_F(ConsoleTest, AttributeFromForegroundAndBackground) {
  // The attribute packs the foreground's low four bits, the background's low three bits shifted
  // left by 4, and 0x80 for foregrounds from 16. So 19 on 2 is 0x80 + 0x20 + 0x03 = 0xa3, and 4 on
  // 9 gives 0x14 because 9 loses its top bit.
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  } cases[] = {
      {7, 0, 0x07}, {16, 0, 0x80},  {4, 0, 0x04},  {12, 0, 0x0c},
      {4, 9, 0x14}, {31, 15, 0xff}, {19, 2, 0xa3}, {0, 8, 0x00},
  };
  Console& console = start();
  for (const Case& c : cases) {
    console.set_colour(c.foreground, c.background);
    EXPECT_EQ(console.attribute(), c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST_F(ConsoleTest, ColoursThatHideTheTextBecomeSevenOnBlack) {
  // Hiding is judged on the colours as they are stored. 4 on 12 is hidden since background 12 is
  // kept as 4, while 12 on 4 stays, its foreground keeping the fourth bit. 16 on 0 is blinking
  // black on black and is hidden too.
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  } cases[] = {
      {0, 0, 0x07}, {16, 0, 0x07}, {4, 12, 0x07}, {7, 7, 0x07},
      {3, 0, 0x03}, {11, 0, 0x0b}, {0, 7, 0x70},  {12, 4, 0x4c},
  };
  Console& console = start();
  for (const Case& c : cases) {
    console.set_colour(c.foreground, c.background);
    console.make_colours_readable();
    EXPECT_EQ(console.attribute(), c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST_F(ConsoleTest, SetColourChangesNothingOnTheScreen) {
  Console& console = start();
  console.print_text("old");
  console.set_colour(4, 0);
  // Colours are stored with each cell when it is written, so a later colour change leaves earlier
  // text as it was and shows first in column 4, where "new" begins.
  EXPECT_EQ(console.cell(1, 1).attribute, 7);
  console.print_text("new");
  EXPECT_EQ(console.cell(1, 4).attribute, 4);
}

TEST_F(ConsoleTest, BlackOnBlackOverwritesAndScrollsLikeAnyOutput) {
  Console& console = start({24, 1});
  fill_row(24, 'q');
  // fill_row() left the position at 24,81. These moves bring it back to 24,1, so that the hidden
  // text overwrites the row instead of wrapping off it.
  console.write_char(11);
  for (int i = 1; i < 24; ++i) console.write_char(31);
  console.set_colour(0, 0);
  console.print_line("hidden");
  // Six characters replaced the first six of row 24, and the line end scrolled the row up to 23.
  // Hidden text thus has its full effect in memory: cell 7 onwards still shows the old q in
  // attribute 7.
  EXPECT_EQ(console.row_text(23).substr(0, 8), "hiddenqq");
  EXPECT_EQ(console.cell(23, 1).attribute, 0);
  EXPECT_EQ(console.cell(23, 7).attribute, 7);
}

TEST_F(ConsoleTest, ClearScreenBlanksEveryCellInTheCurrentAttribute) {
  Console& console = start({10, 10});
  console.print_text("text");
  console.set_colour(4, 0);
  terminal_.clear_output();
  console.clear_screen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // An ASSERT stops the test at the first wrong cell; an EXPECT could report up to 2000 of
      // them.
      ASSERT_EQ(console.cell(row, column), (Cell{' ', 4})) << row << "," << column;
    }
  }
  EXPECT_EQ(console.position(), (CursorPosition{1, 1}));
  // What stood in the ten rows in use goes into the scrollback first.
  EXPECT_EQ(terminal_.output(),
            "\x1b[r\x1b[0m\x1b[25;1H" + std::string(10, '\n') + "\x1b[0;31;49m\x1b[2J\x1b[1;24r");
}

TEST_F(ConsoleTest, ClearScreenDrawsTheFunctionKeyLineWhenItIsOn) {
  Console& console = start();
  console.set_function_key_line(true);
  console.set_colour(3, 0);
  console.clear_screen();
  EXPECT_EQ(console.row_text(25).substr(0, 18), "1       2       3 ");
  EXPECT_EQ(console.cell(25, 1).attribute, 3);
  EXPECT_EQ(console.row_text(24), std::string(80, ' '));
}

// The modes run in order of growing effect on one screen, so the rows filled at the start serve as
// evidence for the calls that must change nothing, the two that raise included.
TEST_F(ConsoleTest, ClearScreenModes) {
  Console& console = start();
  fill_row(3, 'w');
  fill_row(25, 'z');  // 31 stops at row 24: this fills row 24
  console.set_function_key_line(true);
  std::string last_row = console.row_text(25);
  console.clear_screen(1);
  EXPECT_EQ(console.row_text(3), std::string(80, 'w'));
  EXPECT_EQ(code_raised_by([&] { console.clear_screen(3); }), codes::kIllegalFunctionCall);
  EXPECT_EQ(code_raised_by([&] { console.clear_screen(-1); }), codes::kIllegalFunctionCall);
  EXPECT_EQ(console.row_text(3), std::string(80, 'w'));
  console.set_colour(7, 1);
  console.clear_screen(2);
  EXPECT_EQ(console.row_text(3), std::string(80, ' '));
  EXPECT_EQ(console.cell(24, 1), (Cell{' ', 0x17}));
  // Mode 2 blanks rows 1 to 24 and leaves row 25 alone, so the function-key line stays as it was
  // drawn, even though the colours have changed since.
  EXPECT_EQ(console.row_text(25), last_row);
  EXPECT_EQ(console.position(), (CursorPosition{1, 1}));
  console.set_function_key_line(false);
  console.clear_screen(0);
  EXPECT_EQ(console.row_text(25), std::string(80, ' '));
}

TEST_F(ConsoleTest, FunctionKeyLineForEightyAndFortyColumns) {
  Console& wide = start({5, 5});
  wide.set_function_key_line(true);
  std::string expected;
  for (int key = 1; key <= 10; ++key) {
    std::string label = std::to_string(key);
    // Labels are padded to 8 cells, "10" with six blanks and the others with seven. Ten of them
    // fill 80 columns; on 40 columns there is room for keys 1 to 5.
    expected += label + std::string(8 - label.size(), ' ');
  }
  EXPECT_EQ(wide.row_text(25), expected);
  EXPECT_EQ(wide.position(), (CursorPosition{5, 5}));
  wide.set_function_key_line(false);
  EXPECT_EQ(wide.row_text(25), std::string(80, ' '));

  // start() destroys the console that `wide` refers to, so `wide` must not be used from here on.
  Console& narrow = start({1, 1}, {40, 25});
  narrow.set_function_key_line(true);
  EXPECT_EQ(narrow.row_text(25), "1       2       3       4       5       ");
}

TEST_F(ConsoleTest, RedirectedOutputWritesPlainBytesAndLeavesTheScreen) {
  Console& console = start_redirected();
  EXPECT_EQ(console.mode(), OutputMode::kRedirected);
  console.set_colour(12, 0);
  console.print_line("All done!");
  console.write_text(Text(std::string("a\nb\rc", 5)));
  console.beep();
  // Both the line feed and the carriage return inside the text become CR LF. The bell's byte goes
  // out as well but does not count as a column, so the counter stands at 2 after the "c".
  EXPECT_EQ(streams_.output(), "All done!\r\na\r\nb\r\nc\a");
  EXPECT_EQ(console.column(), 2);
  EXPECT_EQ(console.row_text(1), std::string(80, ' '));
  console.flush();
  EXPECT_TRUE(streams_.all_flushed());
}

TEST_F(ConsoleTest, RedirectedOutputDoesNotWrap) {
  Console& console = start_redirected();
  console.write_text(Text(std::string(100, 'x')));
  EXPECT_EQ(streams_.output(), std::string(100, 'x'));
  EXPECT_EQ(console.column(), 101);
}

TEST_F(ConsoleTest, ClearScreenInRedirectedOutputClearsOnlyTheScreen) {
  Console& console = start_redirected();
  console.write_text("abc", Sink::kScreen);
  console.set_colour(4, 0);
  console.clear_screen();
  EXPECT_EQ(streams_.output(), "");
  EXPECT_EQ(console.cell(1, 1), (Cell{' ', 4}));
}

TEST_F(ConsoleTest, ScreenSinkWritesToTheScreenInRedirectedOutput) {
  Console& console = start_redirected();
  console.write_text("out");
  console.write_text("echo", Sink::kScreen);
  console.line_end(Sink::kScreen);
  EXPECT_EQ(streams_.output(), "out");
  EXPECT_EQ(console.row_text(1).substr(0, 5), "echo ");
  // The two sinks keep separate positions: the line end on the screen returns its column to 1,
  // while the counter of the redirected output stays at 4 after "out".
  EXPECT_EQ(console.column(Sink::kScreen), 1);
  EXPECT_EQ(console.column(Sink::kOutput), 4);
}

TEST_F(ConsoleTest, WriteNumberIsMeasuredWithItsBlank) {
  Console& console = start({2, 77});
  console.write_number(53);
  // " 53" and its blank make 4 characters, which fit exactly in columns 77 to 80. The row is then
  // full, so " 7 " starts on row 3. Measuring without the blank would let a number's blank run
  // over into the next row.
  EXPECT_EQ(console.row_text(2).substr(76), " 53 ");
  console.write_number(7);
  EXPECT_EQ(console.row_text(3).substr(0, 4), " 7  ");
}

TEST_F(ConsoleTest, MoveLeftGoesBackOverTheRowStart) {
  Console& console = start({4, 2});
  console.move_left();
  EXPECT_EQ(console.position(), (CursorPosition{4, 1}));
  console.move_left();
  EXPECT_EQ(console.position(), (CursorPosition{3, 80}));
  // Writing in column 80 leaves the position at 81, and one step left returns to the cell just
  // written, not to column 79.
  console.print_text("x");
  EXPECT_EQ(console.position(), (CursorPosition{3, 81}));
  console.move_left();
  EXPECT_EQ(console.position(), (CursorPosition{3, 80}));
}

TEST_F(ConsoleTest, MirrorsColoursAndGlyphsToTheTerminal) {
  Console& console = start();
  terminal_.clear_output();
  console.set_colour(20, 6);  // red blinking on brown
  console.print_text("\x01\xdb");
  console.set_colour(9, 0);
  console.print_text("Z");
  // Colour numbers are translated to the terminal's order: 4 is red there as 31, 6 is 43, and 9 is
  // bright blue as 94. 20 is 4 plus 16, which adds the 5 for blinking. The cursor is addressed
  // once; after that it stands where the next character belongs.
  EXPECT_EQ(terminal_.output(), "\x1b[1;1H\x1b[0;31;43;5m☺█\x1b[0;94;49mZ");
}

TEST_F(ConsoleTest, RawBytesOnATerminalThatDoesNotTakeUtf8) {
  terminal_.set_utf8(false);
  Console& console = start();
  terminal_.clear_output();
  console.show_char(0xdb);
  console.show_char(7);
  console.show_char(0x9b);
  // 0xdb goes out as it is, but 7 and 0x9b become "?", because a terminal could act on them as
  // controls: the bell, and the one-byte form of the sequence opener.
  EXPECT_EQ(terminal_.output(), "\x1b[1;1H\x1b[0;39;49m\xdb??");
}

TEST_F(ConsoleTest, ATextThatFitsGoesOutWithoutCursorMovesBetweenItsCharacters) {
  Console& console = start();
  console.print_line("first");
  terminal_.clear_output();
  console.print_line("Adding Comments to: A.ZIP");
  // The colours in force are not sent again, and the closing line end sends nothing yet: the move
  // to the next row goes out with whatever is written there.
  EXPECT_EQ(terminal_.output(), "\x1b[2;1HAdding Comments to: A.ZIP");
}

TEST_F(ConsoleTest, CursorIsShownOnlyOnRequest) {
  Console& console = start({3, 4});
  terminal_.clear_output();
  console.show_cursor(CursorShape::kInsert);
  EXPECT_TRUE(console.cursor_visible());
  EXPECT_EQ(console.cursor_shape(), CursorShape::kInsert);
  // The cursor is placed and shaped before it is made visible, so it does not appear briefly in
  // its old place or shape.
  EXPECT_EQ(terminal_.output(), "\x1b[3;4H\x1b[1 q\x1b[?25h");
  console.hide_cursor();
  EXPECT_FALSE(console.cursor_visible());
  EXPECT_EQ(terminal_.output().substr(terminal_.output().size() - 6), "\x1b[?25l");
}

TEST_F(ConsoleTest, FlushPutsTheVisibleCursorBackOnItsCell) {
  Console& console = start({3, 4});
  console.show_cursor(CursorShape::kNormal);
  console.write_text("abc", Sink::kScreen);
  terminal_.clear_output();
  console.flush();
  // The text moved the output position to column 7, but the visible cursor belongs to 3,4, where
  // it was shown. With the characters already recorded, flush() adds just the move back.
  EXPECT_EQ(terminal_.output(), "\x1b[3;4H");
  EXPECT_TRUE(terminal_.all_flushed());
}

TEST_F(ConsoleTest, AroundAnOutsideCommand) {
  Console& console = start({6, 1});
  console.print_text("dir");
  console.begin_outside_command();
  EXPECT_FALSE(terminal_.raw());
  EXPECT_TRUE(terminal_.all_flushed());
  std::string before = terminal_.output();
  EXPECT_NE(before.find("\x1b[r"), std::string::npos);
  // The cursor is placed after the scroll region is reset, because setting the region sends a
  // terminal's cursor home. Column 4 is where "dir" ended.
  EXPECT_EQ(before.substr(before.rfind("\x1b[r")), "\x1b[r\x1b[?7h\x1b[6;4H\x1b[3 q\x1b[?25h");

  terminal_.set_cursor_report(CursorPosition{12, 5});
  terminal_.clear_output();
  console.end_outside_command();
  EXPECT_TRUE(terminal_.raw());
  EXPECT_EQ(console.position(), (CursorPosition{12, 5}));
  EXPECT_FALSE(console.cursor_visible());
  EXPECT_NE(terminal_.output().find("\x1b[1;24r"), std::string::npos);
  EXPECT_NE(terminal_.output().find("\x1b[?25l"), std::string::npos);
}

// A notice on a standard error that shows on the screen goes there where the
// output position stands, and the output goes on below it, without a
// question to the terminal; one on a standard error elsewhere leaves the
// screen alone.
TEST_F(ConsoleTest, ANoticeGoesToStandardErrorAndTheOutputGoesOnBelowIt) {
  streams_.set_error_is_console(true);
  Console& console = start({6, 1});
  console.print_text("dir");
  // Counted before the notice, so that the check below proves the new position was worked out from
  // the bytes written and not asked of the terminal.
  const int queries = terminal_.query_count();
  terminal_.clear_output();
  console.write_notice("A.ZIP: not changed");
  EXPECT_NE(terminal_.flushed_output().find("querno: A.ZIP: not changed\n"), std::string::npos);
  EXPECT_EQ(streams_.error_output(), "");
  // The notice starts right behind "dir" on row 6, and its own line feed ends that row, so the
  // output goes on at 7,1.
  EXPECT_EQ(console.position(), (CursorPosition{7, 1}));
  EXPECT_EQ(terminal_.query_count(), queries);
  EXPECT_TRUE(terminal_.raw());
  EXPECT_FALSE(console.cursor_visible());

  streams_.set_error_is_console(false);
  terminal_.clear_output();
  console.write_notice("B.ZIP: not changed");
  EXPECT_EQ(streams_.error_output(), "querno: B.ZIP: not changed\n");
  EXPECT_EQ(terminal_.output(), "");
  EXPECT_EQ(console.position(), (CursorPosition{7, 1}));
}

// Notices and outside commands write in the current colours, but never in
// colours that hide the text, or in the colour asked for them.
TEST_F(ConsoleTest, NoticesShowInTheirColours) {
  streams_.set_error_is_console(true);
  // 3 on 0 is used as it stands (36), 0 on 0 would be invisible and falls back to the default
  // colours, and a requested 12 wins over the current 3 (91).
  struct Case {
    int foreground;
    std::optional<int> notice_colour;
    const char* sgr;
  } cases[] = {
      {3, std::nullopt, "\x1b[0;36;49m"},
      {0, std::nullopt, "\x1b[0;39;49m"},
      {3, 12, "\x1b[0;91;49m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreground);
    Console& console = start({6, 1});
    console.set_colour(c.foreground, 0);
    console.set_notice_colour(c.notice_colour);
    terminal_.clear_output();
    console.write_notice("A.ZIP: not changed");
    EXPECT_EQ(terminal_.output().substr(0, terminal_.output().find("\x1b[6;1H")),
              std::string("\x1b[r\x1b[?7h") + c.sgr);
    EXPECT_EQ(console.foreground(), c.foreground);
  }
}

TEST_F(ConsoleTest, AfterAnOutsideCommandWithoutAReport) {
  Console& console = start({6, 1});
  // The report is withdrawn after start(), so the console knows its own position and lacks just
  // the one after the command. From column 1 it stays on row 6; after "dir", at column 4, it moves
  // on to row 7.
  terminal_.set_cursor_report(std::nullopt);
  console.begin_outside_command();
  console.end_outside_command();
  EXPECT_EQ(console.position(), (CursorPosition{6, 1}));
  console.print_text("dir");
  console.begin_outside_command();
  console.end_outside_command();
  EXPECT_EQ(console.position(), (CursorPosition{7, 1}));
}

TEST_F(ConsoleTest, HandBackRestoresTheTerminalOnce) {
  Console& console = start({2, 1});
  console.set_function_key_line(true);
  console.set_colour(4, 0);
  console.print_line("bye");
  terminal_.clear_output();
  console.hand_back();
  EXPECT_FALSE(terminal_.raw());
  EXPECT_FALSE(console.function_key_line());
  EXPECT_EQ(console.row_text(25), std::string(80, ' '));
  EXPECT_EQ(console.row_text(2).substr(0, 4), "bye ");
  EXPECT_TRUE(terminal_.all_flushed());
  std::string out = terminal_.output();
  // The tail of the output is compared whole, as its order counts: region, autowrap and colours
  // are reset first, then the cursor is placed at 3,1, below "bye", given the terminal's own shape
  // and shown.
  EXPECT_EQ(out.substr(out.find("\x1b[r")), "\x1b[r\x1b[?7h\x1b[0m\x1b[3;1H\x1b[0 q\x1b[?25h");
  int changes = terminal_.raw_mode_changes();
  terminal_.clear_output();
  console.hand_back();
  EXPECT_EQ(terminal_.output(), "");
  EXPECT_EQ(terminal_.raw_mode_changes(), changes);
}

TEST_F(ConsoleTest, ResumeDrawsTheWholeScreenAgain) {
  Console& console = start();
  console.print_line("kept");
  console.set_function_key_line(true);
  terminal_.clear_output();
  terminal_.resume();
  std::string out = terminal_.output();
  EXPECT_NE(out.find("\x1b[1;24r"), std::string::npos);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;39;49mkept"), std::string::npos);
  EXPECT_NE(out.find("\x1b[25;1H1       2"), std::string::npos);
  EXPECT_TRUE(terminal_.all_flushed());
}

// --- Without a cursor report ------------------------------------------------

// True when `bytes` move the cursor to a row and column of the terminal (CUP)
// or set a scroll region, which only a mirror tied to the terminal's rows
// may do.
bool addresses_rows(const std::string& bytes) {
  // Matches sequences that end in H or r. Relative moves such as ESC [1A and the line erase ESC [K
  // do not match, so they remain allowed where rows are unknown.
  return std::regex_search(bytes, std::regex("\x1b\\[[0-9;]*[Hr]"));
}

TEST_F(ConsoleTest, WithoutAReportTheOutputGoesOnFromAFreshLine) {
  terminal_.set_cursor_report(std::nullopt);
  Console console(terminal_, streams_);
  // This reaches an empty line from an unknown column. From column 1 the 80 blanks fill the row
  // without wrapping, and the carriage return goes back to its start. From column 5, 76 blanks
  // fill the row and 4 wrap, so the carriage return lands on the row below. The final sequence
  // erases what is left of the line.
  const std::string fresh_line = "\x1b[0m\x1b[?7h" + std::string(80, ' ') + "\r\x1b[K";
  EXPECT_EQ(terminal_.output().find(fresh_line), 0u);
  console.print_line("one");
  console.print_text("two");
  EXPECT_FALSE(addresses_rows(terminal_.output())) << terminal_.output();
  // Without known rows a line end has to be sent as CR LF, since the next row cannot be addressed.
  EXPECT_NE(terminal_.output().find("one\r\n"), std::string::npos);
  // A clear screen ties the mirror to the terminal's rows again.
  terminal_.clear_output();
  console.clear_screen();
  EXPECT_NE(terminal_.output().find("\x1b[2J"), std::string::npos);
  EXPECT_NE(terminal_.output().find("\x1b[1;24r"), std::string::npos);
  terminal_.clear_output();
  console.print_text("top");
  EXPECT_EQ(terminal_.output(), "\x1b[1;1Htop");
}

TEST_F(ConsoleTest, AfterACommandWithoutAReportTheOutputGoesOnFromAFreshLine) {
  Console& console = start({6, 1});
  console.print_text("dir");
  terminal_.set_cursor_report(std::nullopt);
  console.begin_outside_command();
  terminal_.clear_output();
  console.end_outside_command();
  EXPECT_EQ(console.position(), (CursorPosition{7, 1}));
  console.print_text("after");
  // Up a row and along it, relative to where the cursor stands.
  console.write_char(30);
  console.write_char(28);
  console.print_text("x");
  const std::string out = terminal_.output();
  EXPECT_NE(out.find("\r\x1b[K"), std::string::npos);
  EXPECT_FALSE(addresses_rows(out)) << out;
  // From 7,6 code 30 goes up to row 6 and code 28 right to column 7. Both moves go out relative to
  // the cursor, when the "x" needs them.
  EXPECT_NE(out.find("after\x1b[1A\x1b[1Cx"), std::string::npos) << out;
  // The next report ties the mirror to the terminal's rows again.
  terminal_.set_cursor_report(CursorPosition{12, 1});
  console.begin_outside_command();
  console.end_outside_command();
  terminal_.clear_output();
  console.print_text("y");
  // With the rows known again, the position is addressed outright, and the colours are sent anew
  // because the command may have changed them.
  EXPECT_EQ(terminal_.output(), "\x1b[12;1H\x1b[0;39;49my");
}

// --- Redirected output -------------------------------------------------------

TEST_F(ConsoleTest, RedirectedOutputTouchesTheTerminalOnlyToReadKeys) {
  Console& console = start_redirected();
  console.print_line("plain");
  console.clear_screen();
  EXPECT_EQ(terminal_.output(), "");
  EXPECT_EQ(terminal_.raw_mode_changes(), 0);
  console.begin_key_input();
  EXPECT_TRUE(terminal_.raw());
  console.write_text("echo", Sink::kScreen);
  console.show_cursor(CursorShape::kNormal);
  console.end_key_input();
  EXPECT_FALSE(terminal_.raw());
  EXPECT_EQ(terminal_.query_count(), 0);
  const std::string out = terminal_.output();
  EXPECT_NE(out.find("echo"), std::string::npos);
  EXPECT_FALSE(addresses_rows(out)) << out;
  // What the echo changed is handed back.
  EXPECT_TRUE(out.ends_with("\x1b[?7h\x1b[0m\x1b[0 q\x1b[?25h")) << out;
  terminal_.clear_output();
  console.clear_screen();
  console.hand_back();
  // With the echo's changes already handed back, neither clearing the screen nor the final
  // hand_back() has anything left to send.
  EXPECT_EQ(terminal_.output(), "");
}

TEST_F(ConsoleTest, APlainTerminalGetsBytesWithoutTheHiddenText) {
  platform::TerminalTraits dumb;
  dumb.addresses_cursor = false;
  terminal_.set_traits(dumb);
  Console& console = start();
  EXPECT_EQ(console.mode(), OutputMode::kRedirected);
  EXPECT_TRUE(console.plain_terminal());
  console.print_line("shown");
  console.set_colour(0, 0);
  console.print_line("hidden");
  console.write_text("more");
  console.set_colour(7, 0);
  console.write_text("ab");
  console.move_left();
  console.show_char('c');
  console.beep();
  // "hidden", its line end and "more" are missing, so "ab" follows directly on the first line end.
  // The counter goes to 3, back to 2 with the backspace, and to 3 again with the "c".
  EXPECT_EQ(streams_.output(), "shown\r\nab\bc\a");
  EXPECT_EQ(console.column(), 3);
  console.hand_back();
  EXPECT_EQ(terminal_.output(), "");
  EXPECT_EQ(terminal_.query_count(), 0);
}

TEST_F(ConsoleTest, WithoutColoursHiddenTextIsDrawnAsBlanks) {
  platform::TerminalTraits no_colour;
  no_colour.colour = false;
  terminal_.set_traits(no_colour);
  Console& console = start();
  terminal_.clear_output();
  console.set_colour(12, 0);
  console.print_text("red");
  console.set_colour(0, 0);
  console.print_text("hid");
  console.set_colour(23, 0);  // blinking
  console.print_text("b");
  // Colour 12 adds nothing without colour support, while blinking is still sent. The hidden "hid"
  // goes out as three blanks, which keeps the "b" in column 7, and the in-memory row keeps the
  // real letters.
  EXPECT_EQ(terminal_.output(), "\x1b[1;1H\x1b[0mred   \x1b[0;5mb");
  EXPECT_EQ(console.row_text(1).substr(0, 7), "redhidb");
}

// --- A window that changes its size ------------------------------------------

TEST_F(ConsoleTest, ASmallerWindowShowsTheTopLeftPartOfTheScreen) {
  Console& console = start();
  console.print_text(Text(std::string(50, 'a')));
  terminal_.set_size({40, 10});
  terminal_.clear_output();
  terminal_.resume();
  std::string out = terminal_.output();
  // The in-memory screen keeps its 80 x 25 cells while the terminal gets the part that fits: a
  // region of 10 rows, at most 40 characters of the 50, and no cursor address in rows 11 to 29.
  EXPECT_NE(out.find("\x1b[1;10r"), std::string::npos);
  EXPECT_NE(out.find(std::string(40, 'a')), std::string::npos);
  EXPECT_EQ(out.find(std::string(41, 'a')), std::string::npos);
  EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[(1[1-9]|2[0-9]);")));
  // A line end at the bottom of the text window scrolls the rows shown, and
  // the row that moved up into the window's last row is drawn there.
  fill_row(11, 'k');
  console.write_char(11);
  // 23 moves down reach row 24, the bottom of the text window in memory, although the terminal
  // shows no more than 10 rows.
  for (int row = 1; row < 24; ++row) console.write_char(31);
  terminal_.clear_output();
  console.line_end();
  out = terminal_.output();
  // The line feed is sent on row 10, the bottom of what is shown. Row 11, which was out of sight,
  // moves up into row 10, so its text has to be drawn from memory.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "\x1b[10;1H\n");
  EXPECT_NE(out.find(std::string(40, 'k')), std::string::npos);
  EXPECT_EQ(console.row_text(10).substr(0, 3), "kkk");
}

TEST_F(ConsoleTest, ALargerWindowIsErasedAroundTheScreen) {
  Console& console = start();
  console.print_text("kept");
  terminal_.set_size({100, 30});
  terminal_.clear_output();
  terminal_.resume();
  const std::string out = terminal_.output();
  EXPECT_NE(out.find("\x1b[0m\x1b[2J"), std::string::npos);
  // The screen keeps the size it had at the start, so the region still ends at row 24 although the
  // window now has 30 rows.
  EXPECT_NE(out.find("\x1b[1;24r"), std::string::npos);
  EXPECT_NE(out.find("kept"), std::string::npos);
}

// A resize while a command runs draws nothing again: that would wipe out the
// command's output. The window's new size holds from then on.
TEST_F(ConsoleTest, AResizeDuringACommandRedrawsNothing) {
  Console& console = start();
  console.begin_outside_command();
  terminal_.set_size({80, 12});
  terminal_.resume();
  terminal_.set_cursor_report(CursorPosition{5, 1});
  terminal_.clear_output();
  console.end_outside_command();
  EXPECT_EQ(terminal_.output().find("\x1b[2J"), std::string::npos);
  // The region takes in all 12 rows of the window: the text window reaches down to row 24, and the
  // screen's last row, 25, lies outside what is shown.
  EXPECT_NE(terminal_.output().find("\x1b[1;12r"), std::string::npos);
}

TEST_F(ConsoleTest, RedirectedOutputWithRedirectedInputLeavesTheTerminalAlone) {
  // With the input redirected as well, no keys come from the terminal, so from construction to
  // hand_back() it gets no bytes, no mode change and no query.
  streams_.set_input_is_console(false);
  Console& console = start_redirected();
  console.print_line("plain");
  console.hand_back();
  EXPECT_EQ(terminal_.output(), "");
  EXPECT_EQ(terminal_.raw_mode_changes(), 0);
  EXPECT_EQ(terminal_.query_count(), 0);
}

}  // namespace
}  // namespace querno
