// Where a terminal puts its cursor when a command writes text on it in the
// terminal's own mode: autowrap on, the whole window scrolling, a line feed
// as a carriage return and a line feed (the usual output processing), tab
// stops every 8 columns. So that the program need not ask the terminal after
// output whose every byte it saw.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/terminal.h"

namespace querno::platform {

class CursorTracker {
 public:
  // The cursor at `at` in a window of `window`; `utf8` when the terminal
  // takes UTF-8, else one byte is one cell.
  CursorTracker(CursorPosition at, TerminalSize window, bool utf8);

  // The terminal is given `bytes`. It knows text (of the characters whose
  // width terminals agree on), CR, LF, TAB, BS and BEL; anything else (an
  // escape sequence, another control, a character that may take one cell or
  // two, one of two cells that ends in the last column, bytes that are no
  // UTF-8) leaves the position unknown from then on.
  void feed(std::string_view bytes);

  // Where the cursor stands, as the terminal reports it (after a character
  // in the last column, on that column); nullopt when it is not known.
  std::optional<CursorPosition> position() const;

 private:
  void take(std::uint32_t character);
  void print(int width);
  void line_feed();
  // The code point that the UTF-8 bytes collected so far make, when they
  // are complete.
  void take_utf8(unsigned char byte);

  CursorPosition at_;
  TerminalSize window_;
  bool utf8_;
  bool known_ = true;
  // After a character in the last column: the next one goes on the next
  // row.
  bool wrap_pending_ = false;
  std::uint32_t partial_ = 0;
  int continuation_left_ = 0;
};

// How many cells the character `code_point` takes on every terminal: 0 (a
// combining mark), 1 or 2; -1 for a control, and for a character whose width
// terminals disagree on (emoji, marks that some draw wide) or that is not
// known here.
int agreed_width(std::uint32_t code_point);

}  // namespace querno::platform
