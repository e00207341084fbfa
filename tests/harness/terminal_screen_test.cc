/*
 * Feeds literal escape sequences to a TerminalScreen, with no process or pseudo-terminal involved,
 * and checks what it reports back. Most tests walk a table in which a sequence stands beside the
 * expected state, with a new screen for each entry so that nothing carries over. The sequence is
 * added to failure messages through printable, since a raw ESC would act on the terminal showing
 * them.
 */
#include "tests/harness/terminal_screen.h"

#include <string>

#include <gtest/gtest.h>

namespace querno::testing {
namespace {

// `bytes` with ESC shown as "\e", for failure messages.
std::string printable(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) text += byte == '\x1b' ? std::string("\\e") : std::string(1, byte);
  return text;
}

struct AttributeCase {
  const char* sequence;
  int foreground;
  int background;
  bool bold;
  bool blink;
  bool reverse;
};

TEST(TerminalScreenTest, SgrSequencesGiveColoursAndAttributes) {
  // Codes 90-97 and 100-107 map to indices 8-15, so 100 gives background 8. Foreground 0 is black,
  // distinct from the default, which is -1. The RGB colour 1,2,3 equals no palette entry and so
  // stays unmatched.
  const AttributeCase cases[] = {
      {"", kDefaultColour, kDefaultColour, false, false, false},
      {"\x1b[31m", 1, kDefaultColour, false, false, false},
      {"\x1b[91m", 9, kDefaultColour, false, false, false},
      {"\x1b[1;31m", 1, kDefaultColour, true, false, false},
      {"\x1b[37;44m", 7, 4, false, false, false},
      {"\x1b[30;100m", 0, 8, false, false, false},
      {"\x1b[38;5;200m", 200, kDefaultColour, false, false, false},
      {"\x1b[38;2;1;2;3m", kUnmatchedColour, kDefaultColour, false, false, false},
      {"\x1b[31;41m\x1b[39;49m", kDefaultColour, kDefaultColour, false, false, false},
      {"\x1b[5m", kDefaultColour, kDefaultColour, false, true, false},
      {"\x1b[7m", kDefaultColour, kDefaultColour, false, false, true},
  };
  for (const AttributeCase& c : cases) {
    TerminalScreen screen(25, 80);
    // X takes the attributes under test; Y follows a reset and shows that they end there.
    screen.feed(std::string(c.sequence) + "X\x1b[0mY");
    Cell cell = screen.cell(1, 1);
    SCOPED_TRACE(printable(c.sequence));
    EXPECT_EQ(cell.text, "X");
    EXPECT_EQ(cell.foreground, c.foreground);
    EXPECT_EQ(cell.background, c.background);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.blink, c.blink);
    EXPECT_EQ(cell.reverse, c.reverse);
    EXPECT_EQ(screen.cell(1, 2).foreground, kDefaultColour);
  }
}

TEST(TerminalScreenTest, RowTextIsUtf8AndTrimmedUnlessFull) {
  TerminalScreen screen(4, 10);
  // The block character fills column 2, the wide one columns 3 and 4, and b lands in column 5. The
  // literal is split before b because b is a hex digit and would be read as part of the \xa2
  // escape.
  screen.feed(
      "a\xe2\x96\x88\xe6\xbc\xa2"
      "b  \r\n\x1b[3;5Hz");
  EXPECT_EQ(screen.row_text(1),
            "a\xe2\x96\x88\xe6\xbc\xa2"
            "b");
  EXPECT_EQ(screen.cell(1, 2).text, "\xe2\x96\x88");
  EXPECT_EQ(screen.cell(1, 3).text, "\xe6\xbc\xa2");
  EXPECT_EQ(screen.cell(1, 4).text, "");
  EXPECT_EQ(screen.cell(1, 10).text, " ");
  EXPECT_EQ(screen.full_row_text(3), "    z     ");
  // The empty row 2 stays as a blank line between the texts, while the empty row 4 at the end is
  // dropped.
  EXPECT_EQ(screen.screen_text(),
            "a\xe2\x96\x88\xe6\xbc\xa2"
            "b\n\n    z");
  EXPECT_EQ(screen.row_text(5), "");
}

struct CursorCase {
  const char* sequence;
  bool visible;
  bool blinking;
  CursorShape shape;
};

TEST(TerminalScreenTest, CursorPositionVisibilityAndShape) {
  // In CSI n q the odd numbers blink and the even ones are steady: 3 and 4 are both underlines,
  // but 3 alone blinks.
  const CursorCase cases[] = {
      {"", true, true, CursorShape::kBlock},
      {"\x1b[?25l", false, true, CursorShape::kBlock},
      {"\x1b[?25l\x1b[?25h", true, true, CursorShape::kBlock},
      {"\x1b[4 q", true, false, CursorShape::kUnderline},
      {"\x1b[3 q", true, true, CursorShape::kUnderline},
      {"\x1b[6 q", true, false, CursorShape::kBar},
      {"\x1b[4 q\x1b[2 q", true, false, CursorShape::kBlock},
  };
  for (const CursorCase& c : cases) {
    TerminalScreen screen(25, 80);
    screen.feed(std::string(c.sequence) + "\x1b[7;12H");
    Cursor cursor = screen.cursor();
    SCOPED_TRACE(printable(c.sequence));
    EXPECT_EQ(cursor.row, 7);
    EXPECT_EQ(cursor.column, 12);
    EXPECT_EQ(cursor.visible, c.visible);
    EXPECT_EQ(cursor.blinking, c.blinking);
    EXPECT_EQ(cursor.shape, c.shape);
  }
}

TEST(TerminalScreenTest, RepliesGoToTheHandlerAndBellsAreCounted) {
  TerminalScreen screen(25, 80);
  std::string replies;
  screen.feed("\x1b[6n");  // no handler yet: dropped
  screen.set_reply_handler([&](std::string_view reply) { replies.append(reply); });
  screen.feed("\a\x1b[3;4H\x1b[6n\a");
  // An exact match, so it also shows that the request made before the handler was set is not
  // answered late with 1;1.
  EXPECT_EQ(replies, "\x1b[3;4R");
  EXPECT_EQ(screen.bell_count(), 2);
}

struct ScrollCase {
  const char* sequence;
  int top;
  int bottom;
};

TEST(TerminalScreenTest, ScrollRegionIsTrackedFromTheOutput) {
  // On 25 rows, 99 is clipped to 25, the reversed 9;4 resets the region, and the private ?1r
  // leaves 2 to 24 in place. The ESC c literal is split because c is a hex digit and would extend
  // the \x1b escape.
  const ScrollCase cases[] = {
      {"", 1, 25},
      {"\x1b[2;24r", 2, 24},
      {"\x1b[;10r", 1, 10},
      {"\x1b[5r", 5, 25},
      {"\x1b[3;99r", 3, 25},
      {"\x1b[2;24r\x1b[r", 1, 25},
      {"\x1b[2;24r\x1b[9;4r", 1, 25},
      {"\x1b[2;24r\x1b"
       "c",
       1, 25},
      {"\x1b[2;24r\x1b[!p", 1, 25},
      {"\x1b[2;24r\x1b[?1r", 2, 24},
  };
  for (const ScrollCase& c : cases) {
    TerminalScreen screen(25, 80);
    screen.feed(c.sequence);
    SCOPED_TRACE(printable(c.sequence));
    EXPECT_EQ(screen.scroll_region().top, c.top);
    EXPECT_EQ(screen.scroll_region().bottom, c.bottom);
    EXPECT_EQ(screen.scroll_region_is_full(), c.top == 1 && c.bottom == 25);
  }
}

// Rows scroll into the scrollback only off the top of the screen, as a
// terminal keeps them: not out of a scroll region below the top.
TEST(TerminalScreenTest, RowsScrolledOffTheWholeScreenGoIntoTheScrollback) {
  TerminalScreen screen(3, 10);
  // Three rows fill the screen without scrolling; the two line feeds on the last row then push out
  // one and two.
  screen.feed("one\r\ntwo\r\nthree\n\n");
  EXPECT_EQ(screen.scrollback(), (std::vector<std::string>{"one", "two"}));
  // The line feed on row 3 scrolls rows 2 and 3 alone, so the row that leaves the region is
  // discarded and the count stays at 2.
  screen.feed("\x1b[2;3r\x1b[3;1Hkept\n");
  EXPECT_EQ(screen.scrollback().size(), 2u);
}

}  // namespace
}  // namespace querno::testing
