/*
 * Checks the grid's cell contents, attributes and output position after line ends, writes, a
 * window clear and a last-row draw. Each test sets the position itself, writes or clears, then
 * reads back through row_text(), cell() and position(). On these 4-row screens the text window is
 * rows 1 to 3, so row 4 must survive each scroll and clear.
 */
#include "services/screen_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace querno {
namespace {

using platform::CursorPosition;

// A 10 x 4 screen whose rows 1 to 4 hold "1111111111" to "4444444444".
ScreenBuffer numbered_screen() {
  ScreenBuffer screen(10, 4);
  for (int row = 1; row <= 4; ++row) {
    screen.set_position({row, 1});
    // A run of 10 leaves the position at column 11 of the same row, so the loop has to set the
    // position for each row.
    screen.put_run(std::string(10, static_cast<char>('0' + row)), 7);
  }
  return screen;
}

TEST(ScreenBufferTest, ALineEndScrollsOnlyTheTextWindow) {
  struct Case {
    CursorPosition from;
    bool scrolls;
    CursorPosition to;
  } cases[] = {
      {{1, 5}, false, {2, 1}},
      {{2, 11}, false, {3, 1}},
      {{3, 4}, true, {3, 1}},  // the last row of the text window
      {{4, 2}, true, {3, 1}},  // the last screen row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from.row << "," << c.from.column);
    // A fresh screen for each case, since a scroll would shift the rows that the next case
    // compares.
    ScreenBuffer screen = numbered_screen();
    screen.set_position(c.from);
    EXPECT_EQ(screen.line_end(0x12), c.scrolls);
    EXPECT_EQ(screen.position(), c.to);
    EXPECT_EQ(screen.row_text(1), c.scrolls ? "2222222222" : "1111111111");
    EXPECT_EQ(screen.row_text(3), c.scrolls ? std::string(10, ' ') : "3333333333");
    // Column 10 shows that the blank attribute reaches the end of the new row; without a scroll
    // the cell keeps the 7 it was written with.
    EXPECT_EQ(screen.cell(3, 10).attribute, c.scrolls ? 0x12 : 7);
    EXPECT_EQ(screen.row_text(4), "4444444444");
  }
}

TEST(ScreenBufferTest, WritingUpToTheLastColumnLeavesTheRowFull) {
  ScreenBuffer screen(10, 4);
  screen.set_position({2, 8});
  screen.put_run("ab", 4);
  // The run took columns 8 and 9, so this lands on column 10 and leaves the position at 11, where
  // no cell is.
  screen.put('c', 3);
  EXPECT_EQ(screen.position(), (CursorPosition{2, 11}));
  EXPECT_EQ(screen.row_text(2), "       abc");
  EXPECT_EQ(screen.cell(2, 10), (Cell{'c', 3}));
  EXPECT_EQ(screen.cell(2, 11), Cell{});  // outside: a blank in colour 7
  screen.move_left();
  EXPECT_EQ(screen.position(), (CursorPosition{2, 10}));
}

TEST(ScreenBufferTest, ClearingTheWindowKeepsTheLastRow) {
  ScreenBuffer screen = numbered_screen();
  screen.clear_window(4);
  EXPECT_EQ(screen.row_text(3), std::string(10, ' '));
  EXPECT_EQ(screen.cell(1, 1), (Cell{' ', 4}));
  EXPECT_EQ(screen.row_text(4), "4444444444");
  screen.set_function_key_line(true);
  screen.draw_last_row(3);
  // 10 / 8 gives one key number, so only column 1 is not blank.
  EXPECT_EQ(screen.row_text(4), "1         ");
  EXPECT_EQ(screen.cell(4, 1), (Cell{'1', 3}));
}

}  // namespace
}  // namespace querno
