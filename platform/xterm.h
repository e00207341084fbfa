// The xterm-compatible control sequences that the console sends, and the
// reader of the terminal's cursor-position report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace querno::platform::xterm {

inline constexpr std::string_view kBell = "\a";
inline constexpr std::string_view kResetAttributes = "\x1b[0m";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// DECSCUSR: blinking underline, blinking block, the terminal's default.
inline constexpr std::string_view kUnderlineCursor = "\x1b[3 q";
inline constexpr std::string_view kBlockCursor = "\x1b[1 q";
inline constexpr std::string_view kDefaultCursor = "\x1b[0 q";
// DECAWM: with autowrap off a character in the last column leaves the cursor
// there, so the terminal never wraps or scrolls on its own.
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// DECSTBM without parameters: the whole screen scrolls. Homes the cursor.
inline constexpr std::string_view kResetScrollRegion = "\x1b[r";
inline constexpr std::string_view kEraseScreen = "\x1b[2J";
// Erases from the top left corner up to the cursor, inclusive.
inline constexpr std::string_view kEraseToCursor = "\x1b[1J";
inline constexpr std::string_view kCursorReportRequest = "\x1b[6n";

// What gives the terminal of `traits` its own cursor shape back: its reset
// sequence, DECSCUSR 0 when it has none; nothing for a terminal without
// shapes.
std::string own_cursor_shape(const TerminalTraits& traits);

// Puts the terminal of `traits` back into its usual state whatever the
// program did to it: scroll region reset (keeping the cursor where it is),
// attributes reset, the cursor shown in its own shape, autowrap on.
std::string restoring_sequence(const TerminalTraits& traits);

// CUP to the 1-based `row` and `column`.
std::string cursor_to(int row, int column);
// DECSTBM: rows `top` to `bottom` (1-based, inclusive) scroll. Homes the
// cursor.
std::string scroll_region(int top, int bottom);

// Moves the cursor from `from_row`, `from_column` to `to_row`, `to_column`
// by relative moves alone, for a terminal whose rows are not known: down by
// line feeds (which scroll at the bottom), up by CUU, along the row by CUF
// and CUB, or from column 1 after a carriage return. A `from_column` of 0 is
// a column that is not known.
std::string cursor_moved(int from_row, int from_column, int to_row, int to_column);

// Leaves the cursor at column 1 of a fresh line, wherever it stood on a
// window `columns` wide: with autowrap on, `columns` blanks stay on the row
// when they start at its column 1 (the cursor waits in the last column for a
// further character before it wraps) and wrap onto the next row otherwise; a
// carriage return and an erase of the row follow. Resets the attributes.
std::string fresh_line(int columns);

// SGR for a PC text attribute: bits 0-3 the foreground, 4-6 the background,
// bit 7 blinking. PC colour numbers put blue in bit 0 and red in bit 2, the
// reverse of the terminal's order. Colours 8-15 are the bright ones (90-97),
// or with `bright_colours` false the bold ones (1 and 30-37). Background 0 is
// the terminal's own background (49), and 7 on 0 its own colours (39 and 49):
// the console as the program finds it.
std::string pc_attribute(std::uint8_t attribute, bool bright_colours = true);

// SGR for a PC text attribute on a terminal that shows no colours: the
// terminal's own colours, blinking when bit 7 is set.
std::string pc_attribute_without_colour(std::uint8_t attribute);

// The terminal colour index (0-7) of PC colour `pc_colour` modulo 8.
int terminal_colour(int pc_colour);

// Picks the report "ESC [ row ; column R" out of a stream of input bytes.
// Every other byte, also the start of a sequence that turns out not to be a
// report, is handed back in order as ordinary input.
class CursorReportReader {
 public:
  // Takes one byte. Gives the position when `byte` completes a report;
  // appends to `other_input` the bytes that are known not to belong to one.
  std::optional<CursorPosition> take(unsigned char byte, std::string& other_input);
  // The bytes of an unfinished report, as ordinary input; starts afresh.
  std::string release();
  // True while the bytes taken so far may be the start of a report.
  bool holding() const { return !held_.empty(); }

 private:
  enum class Stage { kIdle, kEscape, kBracket, kRow, kColumn };
  void give_up(std::string& other_input);

  Stage stage_ = Stage::kIdle;
  std::string held_;
  int row_ = 0;
  int column_ = 0;
};

}  // namespace querno::platform::xterm
