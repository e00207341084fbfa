// The in-memory screen: a grid of coloured character cells, the output
// position, and the text window (rows 1 to rows - 1) that scrolls above a last
// row that never does. Pure logic: nothing here reaches a terminal; the
// console mirrors what changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

namespace querno {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenBuffer {
 public:
  // A screen of `columns` x `rows` blanks in attribute 7, the position at row
  // 1, column 1.
  ScreenBuffer(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // 1-based row and column; column may be columns + 1 (the row is full).
  platform::CursorPosition position() const { return position_; }
  void set_position(platform::CursorPosition position) { position_ = position; }
  // `position` moved onto the screen's cells.
  platform::CursorPosition clamped(platform::CursorPosition position) const;

  // The cell at a 1-based row and column; a blank in attribute 7 outside.
  const Cell& cell(int row, int column) const;
  // The characters of one row, 1-based, as bytes.
  std::string row_text(int row) const;

  // Writes one cell at the output position, which must stand on a cell, and
  // moves it one column on (to columns + 1 after the last).
  void put(std::uint8_t character, std::uint8_t attribute);
  // Writes `bytes` from the output position on; they must fit in the rest of
  // the row.
  void put_run(std::string_view bytes, std::uint8_t attribute);

  // The line end: column 1, and the next row, or on the last row of the text
  // window (and the last screen row) a scroll of the window, its new bottom
  // row blank in `blank_attribute`. True when the window scrolled.
  bool line_end(std::uint8_t blank_attribute);
  // The text window up one line: its top line is lost, its bottom line blank
  // in `blank_attribute`. The position stays.
  void scroll_window(std::uint8_t blank_attribute);

  // The last row of the text window that shows something: a character other
  // than a blank, or a background other than 0; 0 when none does.
  int last_row_shown() const;

  // Every cell a blank in `attribute`.
  void fill(std::uint8_t attribute);
  // The cells of the text window blank in `attribute`.
  void clear_window(std::uint8_t attribute);

  // The function-key line flag, which draw_last_row() follows.
  bool function_key_line() const { return function_key_line_; }
  void set_function_key_line(bool on) { function_key_line_ = on; }
  // The last row in `attribute`: with the function-key line on, the key
  // numbers 1 to columns / 8 at the start of 8 columns each; else blanks.
  void draw_last_row(std::uint8_t attribute);

  // One place left: from column 1 to the last column of the row above; from
  // a full row to its last column; nothing at the top left.
  void move_left();
  // The moves of the control codes: 11 home, 28 right, 29 left, 30 up and 31
  // down, within the text window. False for any other code, which moves
  // nothing.
  bool apply_move(std::uint8_t code);

 private:
  Cell& cell_at(int row, int column);

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  platform::CursorPosition position_;
  bool function_key_line_ = false;
};

}  // namespace querno
