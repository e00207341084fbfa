// The cursor moves, the scroll region and the fresh line of platform/xterm.h
// on a terminal emulator: where the cursor lands, and what stays on the
// screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/xterm.h"
#include "tests/harness/terminal_screen.h"

namespace querno::testing {
namespace {

namespace xterm = platform::xterm;

TEST(CursorPositionTest, TheCursorLandsOnTheCellAskedAlsoInTheCorners) {
  struct Case {
    int row, column;
  } cases[] = {{1, 1}, {1, 80}, {25, 1}, {25, 80}, {12, 40}, {9, 10}};
  TerminalScreen screen(25, 80);
  for (const Case& c : cases) {
    screen.feed(xterm::cursor_to(c.row, c.column));
    EXPECT_EQ(screen.cursor().row, c.row) << c.row << "," << c.column;
    EXPECT_EQ(screen.cursor().column, c.column) << c.row << "," << c.column;
  }
}

// Only the rows of the region scroll, at a line feed on its last row; the
// rows around it stay, and setting the region homes the cursor.
TEST(CursorPositionTest, AScrollRegionScrollsOnlyItsOwnRows) {
  TerminalScreen screen(6, 20);
  for (int row = 1; row <= 6; ++row) screen.feed(xterm::cursor_to(row, 1) + std::to_string(row));
  screen.feed(xterm::scroll_region(2, 4));
  EXPECT_EQ(screen.cursor().row, 1);
  EXPECT_EQ(screen.cursor().column, 1);
  screen.feed(xterm::cursor_to(4, 1) + "\nnew");
  EXPECT_EQ(screen.screen_text(), "1\n3\n4\nnew\n5\n6");
  EXPECT_EQ(screen.scroll_region().top, 2);
  EXPECT_EQ(screen.scroll_region().bottom, 4);
}

TEST(RelativeMovesTest, TheCursorLandsOnTheCellAsked) {
  struct Case {
    int from_row, from_column, to_row, to_column;
  } cases[] = {
      {5, 10, 5, 10}, {5, 10, 5, 30}, {5, 10, 5, 3},  {5, 10, 8, 1},
      {5, 10, 8, 44}, {5, 10, 2, 1},  {5, 10, 2, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to_row) + "," + std::to_string(c.to_column));
    for (bool column_known : {true, false}) {
      TerminalScreen screen(25, 80);
      screen.feed(xterm::cursor_to(c.from_row, c.from_column));
      screen.feed(
          xterm::cursor_moved(c.from_row, column_known ? c.from_column : 0, c.to_row, c.to_column));
      EXPECT_EQ(screen.cursor().row, c.to_row);
      EXPECT_EQ(screen.cursor().column, c.to_column);
    }
  }
}

TEST(RelativeMovesTest, DownwardsAtTheBottomTheScreenScrolls) {
  TerminalScreen screen(5, 20);
  screen.feed(xterm::cursor_to(5, 1) + "last");
  screen.feed(xterm::cursor_moved(5, 5, 7, 3) + "x");
  EXPECT_EQ(screen.row_text(3), "last");
  EXPECT_EQ(screen.row_text(5), "  x");
}

TEST(RelativeMovesTest, AFreshLineIsTheNextRowUnlessTheCursorStartsOne) {
  struct Case {
    int column, row_after;
  } cases[] = {{1, 3}, {2, 4}, {40, 4}, {80, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    TerminalScreen screen(25, 80);
    screen.feed(xterm::cursor_to(3, 1) + std::string(static_cast<std::size_t>(c.column - 1), 'a'));
    screen.feed(xterm::fresh_line(80));
    EXPECT_EQ(screen.cursor().row, c.row_after);
    EXPECT_EQ(screen.cursor().column, 1);
    EXPECT_EQ(screen.row_text(3), std::string(static_cast<std::size_t>(c.column - 1), 'a'));
    EXPECT_EQ(screen.row_text(4), "");
  }
}

}  // namespace
}  // namespace querno::testing
