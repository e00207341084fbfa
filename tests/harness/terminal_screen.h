// A terminal emulator screen (libvterm underneath) for tests: bytes a program
// writes go in, and the tests read back cells, colours, the cursor, bells and
// the scroll region.
#ifndef QUERNO_TESTS_HARNESS_TERMINAL_SCREEN_H_
#define QUERNO_TESTS_HARNESS_TERMINAL_SCREEN_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace querno::testing {

// Colour value of a cell whose colour is the terminal's default (SGR 39 / 49,
// or never set).
inline constexpr int kDefaultColour = -1;
// Colour value of a direct RGB colour that matches no palette entry.
inline constexpr int kUnmatchedColour = -2;

// One character cell of the screen.
struct Cell {
  // The character as UTF-8 (with any combining characters). A cell never
  // written, or erased, reads as a single blank " "; the right half of a
  // double-width character reads as "".
  std::string text = " ";
  // Palette indices: 0-15 for the ANSI/aixterm colours (SGR 30-37 give 0-7,
  // SGR 90-97 give 8-15), 16-255 for SGR 38;5;n, kDefaultColour for the
  // default colour, kUnmatchedColour for an RGB colour outside the palette.
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool blink = false;
  bool reverse = false;
};

enum class CursorShape { kBlock, kUnderline, kBar };

// The cursor as the terminal shows it.
struct Cursor {
  int row = 1;     // 1-based
  int column = 1;  // 1-based
  bool visible = true;
  bool blinking = true;
  CursorShape shape = CursorShape::kBlock;
};

// The rows that scroll, 1-based and inclusive.
struct ScrollRegion {
  int top = 1;
  int bottom = 1;
};

class TerminalScreen {
 public:
  // A blank screen of `rows` x `columns` cells, cursor at 1,1, UTF-8 input,
  // after a hard reset. Throws std::runtime_error when libvterm fails.
  TerminalScreen(int rows, int columns);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Receives every reply the terminal sends back to the program (cursor
  // position reports, device attributes). Without a handler replies are
  // dropped.
  void set_reply_handler(std::function<void(std::string_view)> handler);

  // Interprets `bytes` as output written to the terminal.
  void feed(std::string_view bytes);

  // Takes a new size, keeping the cells that still fit at the top left; the
  // scroll region becomes the whole screen.
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // The cell at `row`, `column` (1-based). Out-of-range positions give a
  // default Cell.
  Cell cell(int row, int column) const;

  // The text of `row` (1-based), UTF-8, with trailing blanks removed.
  // Out-of-range rows give "".
  std::string row_text(int row) const;
  // The text of `row` with every cell, trailing blanks included (exactly
  // columns() characters when the row holds no double-width characters).
  std::string full_row_text(int row) const;
  // Every row's row_text, joined with '\n', without the empty rows at the
  // end (so no '\n' at the end either).
  // Handy in failure messages: ASSERT_TRUE(...) << screen.screen_text().
  std::string screen_text() const;

  Cursor cursor() const;

  // The rows that have scrolled off the top of the screen into the
  // scrollback, oldest first, each as row_text gives it.
  const std::vector<std::string>& scrollback() const { return scrollback_; }

  // How many times the program rang the bell (BEL).
  int bell_count() const { return bell_count_; }

  // The scroll region the terminal uses now. It is tracked from the output
  // stream, with the rules of the emulator: DECSTBM (CSI top;bottom r) sets
  // it (missing top means 1, missing bottom the last row, values are clipped
  // to the screen, an empty region resets it), RIS (ESC c) and DECSTR
  // (CSI ! p) reset it to the whole screen.
  ScrollRegion scroll_region() const { return scroll_region_; }
  // True when the scroll region is the whole screen.
  bool scroll_region_is_full() const;

 private:
  friend struct ScreenCallbacks;

  void set_property(int property, int int_value, bool bool_value);
  void track_csi(const char* leader, const long args[], int argcount, const char* intermed,
                 char command);
  void set_scroll_region(const long args[], int argcount);
  void reset_scroll_region() { scroll_region_ = {1, rows_}; }

  int rows_;
  int columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  // A second parser, fed the same bytes, that sees the control sequences
  // which the emulator's screen layer keeps to itself (the scroll region).
  VTerm* tracker_ = nullptr;
  std::function<void(std::string_view)> reply_handler_;
  int bell_count_ = 0;
  std::vector<std::string> scrollback_;
  bool cursor_visible_ = true;
  bool cursor_blinking_ = true;
  CursorShape cursor_shape_ = CursorShape::kBlock;
  ScrollRegion scroll_region_;
};

}  // namespace querno::testing

#endif  // QUERNO_TESTS_HARNESS_TERMINAL_SCREEN_H_
