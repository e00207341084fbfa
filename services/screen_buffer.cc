/*
 * Keeps a character screen in memory as one row-by-row array of cells, each a character with its
 * attribute, and a write position counted from 1. Writing fills cells and advances the position,
 * while line ends and cursor codes move it. Rows 1 to rows_ - 1 form the window that scrolls; the
 * last row stays apart, so scrolling and clearing the window leave it alone.
 */
#include "services/screen_buffer.h"

#include <algorithm>

namespace querno {

using platform::CursorPosition;

ScreenBuffer::ScreenBuffer(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

CursorPosition ScreenBuffer::clamped(CursorPosition position) const {
  return {std::clamp(position.row, 1, rows_), std::clamp(position.column, 1, columns_)};
}

// Any coordinates may be asked for: those off the screen give a default cell, static so that the
// returned reference stays valid.
const Cell& ScreenBuffer::cell(int row, int column) const {
  static const Cell kOutside{};
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return kOutside;
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

std::string ScreenBuffer::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    text.push_back(static_cast<char>(cell(row, column).character));
  }
  return text;
}

// Unlike cell(), checks no bounds, so the caller must pass a position on the screen.
Cell& ScreenBuffer::cell_at(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

void ScreenBuffer::put(std::uint8_t character, std::uint8_t attribute) {
  // After the last column the position rests at columns_ + 1 and does not wrap; line_end() or a
  // move must come before the next put(), whose index would otherwise fall in the following row.
  cell_at(position_.row, position_.column++) = Cell{character, attribute};
}

void ScreenBuffer::put_run(std::string_view bytes, std::uint8_t attribute) {
  for (char byte : bytes) put(static_cast<std::uint8_t>(byte), attribute);
}

bool ScreenBuffer::line_end(std::uint8_t blank_attribute) {
  position_.column = 1;
  // From the last row a line end acts as from the window's bottom row: with 25 rows, row 25
  // becomes 24 and the window scrolls.
  if (position_.row >= rows_) position_.row = rows_ - 1;
  if (position_.row == rows_ - 1) {
    scroll_window(blank_attribute);
    return true;
  }
  ++position_.row;
  return false;
}

void ScreenBuffer::scroll_window(std::uint8_t blank_attribute) {
  const int window_rows = rows_ - 1;
  auto row_start = [this](int row) {
    return cells_.begin() + static_cast<long>((row - 1) * columns_);
  };
  // The ranges overlap, which std::copy allows here because the destination starts before the
  // source.
  std::copy(row_start(2), row_start(window_rows + 1), row_start(1));
  std::fill(row_start(window_rows), row_start(window_rows + 1), Cell{' ', blank_attribute});
}

int ScreenBuffer::last_row_shown() const {
  for (int row = rows_ - 1; row >= 1; --row) {
    for (int column = 1; column <= columns_; ++column) {
      const Cell& shown = cell(row, column);
      // A space still counts as shown when its attribute has any of the bits 0x70: 0x17 counts,
      // 0x07 does not.
      if (shown.character != ' ' || (shown.attribute & 0x70) != 0) return row;
    }
  }
  return 0;
}

void ScreenBuffer::fill(std::uint8_t attribute) {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute});
}

void ScreenBuffer::clear_window(std::uint8_t attribute) {
  std::fill(cells_.begin(), cells_.begin() + static_cast<long>((rows_ - 1) * columns_),
            Cell{' ', attribute});
}

void ScreenBuffer::draw_last_row(std::uint8_t attribute) {
  for (int column = 1; column <= columns_; ++column) cell_at(rows_, column) = Cell{' ', attribute};
  if (!function_key_line_) return;
  for (int key = 1; key <= columns_ / 8; ++key) {
    const std::string label = std::to_string(key);
    for (std::size_t i = 0; i < label.size(); ++i) {
      // Each label starts an eight-column field, so with 80 columns key 2 stands at column 9 and
      // key 10 at 73; only the character changes, keeping the attribute just filled in.
      cell_at(rows_, (key - 1) * 8 + 1 + static_cast<int>(i)).character =
          static_cast<std::uint8_t>(label[i]);
    }
  }
}

void ScreenBuffer::move_left() {
  // From the resting place past the edge, one step lands on the last column: 81 becomes 80, not
  // 79.
  if (position_.column > columns_) {
    position_.column = columns_;
  } else if (position_.column > 1) {
    --position_.column;
  } else if (position_.row > 1) {
    position_ = {position_.row - 1, columns_};
  }
}

bool ScreenBuffer::apply_move(std::uint8_t code) {
  const int window_bottom = rows_ - 1;
  switch (code) {
    case 11:
      position_ = {1, 1};
      return true;
    case 28:
      if (position_.column < columns_) {
        ++position_.column;
      } else if (position_.row < window_bottom) {
        position_ = {position_.row + 1, 1};
      }
      return true;
    case 29:
      if (position_.column > 1 || position_.row > 1) move_left();
      return true;
    case 30:
      if (position_.row > 1) --position_.row;
      return true;
    case 31:
      if (position_.row < window_bottom) ++position_.row;
      return true;
    default:
      return false;
  }
}

}  // namespace querno
