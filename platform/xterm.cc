/*
 * Builds control sequences as strings, without sending them, and parses the terminal's cursor
 * report. The building functions keep no state. CursorReportReader takes one byte at a time
 * through the escape, bracket, row and column stages, while held_ keeps the bytes of a possible
 * report. A finished report drops them; a mismatch moves them to other_input and tries the current
 * byte again from the idle stage.
 */
#include "platform/xterm.h"

#include <algorithm>

namespace querno::platform::xterm {
namespace {

bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// Appends CSI `count` `final_byte` to `sequence`.
void append_csi(std::string& sequence, int count, char final_byte) {
  sequence.append("\x1b[").append(std::to_string(count)).push_back(final_byte);
}

// Adds a digit to `value`, keeping it within a range no screen reaches.
int add_digit(int value, unsigned char digit) {
  // The cap also prevents overflow: from 99999 the next step is at most 999999, which fits an int,
  // however long the run of digits.
  int next = value * 10 + (digit - '0');
  return next > 99999 ? 99999 : next;
}

}  // namespace

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string scroll_region(int top, int bottom) {
  return "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
}

std::string cursor_moved(int from_row, int from_column, int to_row, int to_column) {
  std::string moves;
  if (to_row > from_row) {
    // The carriage return makes the column 1 even if it was unknown. From 3,10 to 5,4 this gives
    // CR, two line feeds and then CUF 3.
    moves.push_back('\r');
    moves.append(static_cast<std::size_t>(to_row - from_row), '\n');
    from_column = 1;
  } else if (to_row < from_row) {
    append_csi(moves, from_row - to_row, 'A');
  }
  if (from_column == to_column) return moves;
  if (from_column != 0 && to_column > from_column) {
    append_csi(moves, to_column - from_column, 'C');
  } else if (from_column != 0) {
    append_csi(moves, from_column - to_column, 'D');
  } else {
    moves.push_back('\r');
    // Terminals take a count of 0 as 1, so column 1 needs the carriage return alone.
    if (to_column > 1) append_csi(moves, to_column - 1, 'C');
  }
  return moves;
}

std::string fresh_line(int columns) {
  std::string sequence(kResetAttributes);
  sequence.append(kAutowrapOn);
  sequence.append(static_cast<std::size_t>(std::max(columns, 1)), ' ');
  sequence.append("\r\x1b[K");
  return sequence;
}

std::string pc_attribute_without_colour(std::uint8_t attribute) {
  return (attribute & 0x80) ? "\x1b[0;5m" : "\x1b[0m";
}

int terminal_colour(int pc_colour) {
  int low = pc_colour & 7;
  // Swaps bits 0 and 2 and keeps bit 1: PC colour 3 becomes 6, and 4 becomes 1.
  return ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
}

std::string pc_attribute(std::uint8_t attribute, bool bright_colours) {
  const int foreground = attribute & 15;
  const int background = (attribute >> 4) & 7;
  // The leading 0 clears bold and blinking left from an earlier attribute. For 0xfe with bright
  // colours the parts are 90 + 3, 40 + 7 and 5, giving 0;93;47;5.
  std::string sequence = "\x1b[0;";
  if (foreground >= 8 && !bright_colours) sequence += "1;";
  if (foreground == 7 && background == 0) {
    sequence += "39";
  } else {
    const int base = foreground >= 8 && bright_colours ? 90 : 30;
    sequence += std::to_string(base + terminal_colour(foreground));
  }
  sequence += background == 0 ? ";49" : ";" + std::to_string(40 + terminal_colour(background));
  if (attribute & 0x80) sequence += ";5";
  return sequence + "m";
}

std::string own_cursor_shape(const TerminalTraits& traits) {
  if (!traits.cursor_shapes) return "";
  return traits.cursor_reset.value_or(std::string(kDefaultCursor));
}

std::string restoring_sequence(const TerminalTraits& traits) {
  // ESC 7 and ESC 8 save and restore the cursor around the scroll region reset, which homes it.
  // ESC 8 brings back the saved attributes too, so their reset must follow.
  std::string sequence =
      "\x1b"
      "7\x1b[r\x1b"
      "8\x1b[0m\x1b[?25h";
  sequence.append(own_cursor_shape(traits));
  return sequence.append(kAutowrapOn);
}

std::optional<CursorPosition> CursorReportReader::take(unsigned char byte,
                                                       std::string& other_input) {
  switch (stage_) {
    case Stage::kIdle:
      if (byte != 0x1b) {
        other_input.push_back(static_cast<char>(byte));
        return std::nullopt;
      }
      stage_ = Stage::kEscape;
      held_.assign(1, static_cast<char>(byte));
      return std::nullopt;
    case Stage::kEscape:
      if (byte != '[') break;
      stage_ = Stage::kBracket;
      held_.push_back(static_cast<char>(byte));
      return std::nullopt;
    case Stage::kBracket:
    case Stage::kRow:
      if (is_digit(byte)) {
        row_ = add_digit(stage_ == Stage::kBracket ? 0 : row_, byte);
        stage_ = Stage::kRow;
        held_.push_back(static_cast<char>(byte));
        return std::nullopt;
      }
      if (byte != ';' || stage_ != Stage::kRow) break;
      stage_ = Stage::kColumn;
      column_ = 0;
      held_.push_back(static_cast<char>(byte));
      return std::nullopt;
    case Stage::kColumn:
      if (is_digit(byte)) {
        column_ = add_digit(column_, byte);
        held_.push_back(static_cast<char>(byte));
        return std::nullopt;
      }
      // A semicolon at the end of held_ means no column digit came, so ESC [ 3 ; R is no report.
      if (byte != 'R' || held_.back() == ';') break;
      stage_ = Stage::kIdle;
      held_.clear();
      return CursorPosition{row_, column_};
  }
  // Runs before the retry so that the held bytes stay ahead of this one. It leaves the stage idle,
  // where take returns on both paths, so the recursion goes one level deep.
  give_up(other_input);
  // The byte that ended the attempt may start a report of its own.
  return take(byte, other_input);
}

void CursorReportReader::give_up(std::string& other_input) {
  other_input += held_;
  held_.clear();
  stage_ = Stage::kIdle;
}

std::string CursorReportReader::release() {
  std::string held;
  held.swap(held_);
  stage_ = Stage::kIdle;
  return held;
}

}  // namespace querno::platform::xterm
