// The console: a text screen of coloured character cells written from the top
// down, with the text window (rows 1 to rows - 1) that scrolls and a last row
// that never does. The console keeps the screen in memory (ScreenBuffer) and
// mirrors every change to the terminal (TerminalMirror); when standard output
// is not the console, or is a terminal that cannot be told where to write,
// output goes there as plain bytes instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cursor_tracker.h"
#include "platform/terminal.h"
#include "services/screen_buffer.h"
#include "services/terminal_mirror.h"
#include "services/text.h"

namespace querno {

enum class OutputMode { kScreen, kRedirected };

// Where a write goes. kOutput follows the output mode (the screen, or the
// redirected standard output); kScreen is always the screen, for the echo of
// a line being typed while standard output is redirected.
enum class Sink { kOutput, kScreen };

class Console {
 public:
  // Takes over the console as it finds it: colours 7 on 0, the output
  // position at the terminal's cursor (moved up from the last row), the
  // output mode chosen once from `streams` and the terminal's traits. When
  // the terminal is the screen it is taken over at once (raw mode, cursor
  // report, scroll region, cursor hidden); without a report the position
  // starts at row 1, column 1, on a fresh line of the terminal. In redirected
  // output the terminal is touched only for the echo of a line being typed
  // (from a fresh line, without a cursor report) and while a key is read. A
  // terminal that is not present leaves the in-memory screen on its own.
  Console(platform::Terminal& terminal, platform::StandardStreams& streams);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Services of the batch logic -------------------------------------
  // Raises 5 (changing nothing) when no value is given, a value lies outside
  // 0..255, the foreground exceeds 31, the background 15 or the border 15.
  void set_colour(std::optional<int> foreground, std::optional<int> background,
                  std::optional<int> border = std::nullopt);
  // Writes `text` under the fit rule; print_line adds a line end.
  void print_text(const Text& text);
  void print_line(const Text& text);
  // Clears the text window and the last row (or draws the function-key line
  // there) and moves the output position home. On the screen in both modes;
  // on the terminal what stood in the rows in use goes into its scrollback.
  void clear_screen();
  // Mode 0 acts as clear_screen(), 1 does nothing, 2 clears the text window
  // only; any other mode raises 5.
  void clear_screen(int mode);
  // The bell: to the terminal, or in redirected output the byte 7 into it.
  void beep();

  // --- Operations for the other services ---------------------------------
  // Writes one character at the output position; the control codes act as
  // their table says. In redirected output every byte goes out as it is,
  // except 10 and 13 (CR LF) and 7 (the bell, no column); a TAB moves the
  // column counter to the next column c with c - 1 divisible by 8. On a
  // terminal that takes plain bytes, text in colours that hide it (the same
  // foreground and background) is left out, line ends included.
  void write_char(std::uint8_t character, Sink sink = Sink::kOutput);
  // Writes one character as a character, control codes included (a line
  // being edited); in redirected output the byte as it is.
  void show_char(std::uint8_t character, Sink sink = Sink::kOutput);
  // Writes `text` without the fit rule.
  void write_text(const Text& text, Sink sink = Sink::kOutput);
  // Writes a number as a printed number ("number_text" and one blank) under
  // the fit rule.
  void write_number(std::int64_t value);
  void line_end(Sink sink = Sink::kOutput);
  // The column of the output position from 1 (in redirected output the
  // column counter), and the line width.
  int column(Sink sink = Sink::kOutput) const;
  int width() const { return screen_.columns(); }
  int rows() const { return screen_.rows(); }
  // Moves the output position one place left; from column 1 to the last
  // column of the row above. Redirected output cannot take a byte back: there
  // it does nothing, except on a terminal that takes plain bytes, which gets
  // a backspace within the row.
  void move_left(Sink sink = Sink::kOutput);
  // The screen cursor at the output position, in a shape, or hidden. A
  // visible cursor stays on its cell: flush() puts it back there after
  // writes.
  void show_cursor(CursorShape shape);
  void hide_cursor();
  // When text would show in the colour of its background (black on black),
  // the colours become 7 on 0; otherwise nothing changes. For the program's
  // last words, which must be read whatever the colours were.
  void make_colours_readable();
  // The function-key line flag; setting it draws or blanks the line.
  void set_function_key_line(bool on);
  bool function_key_line() const { return screen_.function_key_line(); }

  // Around an outside command: before it, everything flushed, the terminal's
  // normal mode, the scroll region reset, autowrap on, the notices' colours
  // (set_notice_colour), and the cursor shown at the output position in its normal shape (a full
  // row first gets its line end); after it, the program's mode back and the
  // output position taken from the terminal's cursor (with a line end when
  // that is on the last row). When the terminal gives no cursor report the
  // command is taken to have ended its output with a line end: the output
  // goes on at the output position when that is at column 1, else on the
  // next row. The in-memory cells keep what they held before the command.
  void begin_outside_command();
  void end_outside_command();
  // Around a command that runs inside the program (its interpreter,
  // platform/command_interpreter.h). Nothing goes to the terminal for it
  // until it writes on the screen or hands the terminal to a program that it
  // starts; what the console has queued goes out at the latest a short while
  // after it was written (kFlushInterval), so that a run of quiet commands
  // does not cost a write each.
  void begin_inside_command();
  // True when what the process writes on its standard output (`fd` 1) or
  // error (2) shows on the screen (until the console is handed back).
  bool shows(int fd);
  // Bytes that such a command writes on a standard stream that shows on the
  // screen: to the terminal as an outside command's output goes, from the
  // output position, after everything queued, and at once; the terminal
  // stays in the program's mode. At the end of the command the output
  // position is where the terminal's cursor then stands, worked out from
  // the bytes (platform/cursor_tracker.h); only when it cannot be is the
  // terminal asked, and where its rows are not known (no report at the
  // start) the output goes on from a fresh line.
  void write_command_output(std::string_view bytes);
  // Before such a command writes on a standard stream of the process that
  // does not show on the screen: everything queued goes out first.
  void flush_for_command();
  // Before such a command starts a program that gets the terminal or the
  // standard streams: the terminal as begin_outside_command() leaves it.
  void hand_over_to_program();
  void end_inside_command();
  // Around the reading of keys from the terminal (a line typed, one key):
  // Ctrl-C, Ctrl-\ and Ctrl-Z are keys meanwhile, and signals otherwise. In
  // redirected output the terminal is in raw mode only meanwhile, and what
  // the echo changed on it is handed back at the end; on the screen it stays
  // in raw mode for the whole run.
  void begin_key_input();
  void end_key_input();
  // Writes "querno: ", `line` and a line feed to standard error, as a
  // command inside the program would: on the screen the line shows where
  // the output position stands, and the output goes on below it. For what
  // the screen's own texts do not say. What in `line` a terminal could take
  // for a control (a host name's bytes) is shown as \xNN
  // (platform/visible_text.h).
  void write_notice(std::string_view line);
  // The colours of what outside commands and notices write from now on:
  // `foreground` on 0, for the lines about archives that were not changed;
  // with nullopt the current colours, or 7 on 0 where those hide text.
  void set_notice_colour(std::optional<int> foreground);

  // Hands the console back: function-key line off, cursor shown at the output
  // position in the terminal's own shape, scroll region, autowrap and
  // colours reset, everything flushed, input mode restored. Safe to call
  // more than once; the destructor calls it too.
  void hand_back();
  // Writes out everything queued for the terminal and standard output.
  void flush();
  // Writes out what is queued as it stands, drawing nothing more (not even
  // the cursor): allocates nothing, for the end without memory.
  void flush_as_queued();

  // --- The in-memory screen, for the other services and for tests ---------
  OutputMode mode() const { return mode_; }
  // True when standard output is the terminal, but one that takes plain
  // bytes only (mode() is kRedirected).
  bool plain_terminal() const { return plain_terminal_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  std::uint8_t attribute() const { return attribute_; }
  // 1-based row and column; column may be columns + 1 (the row is full).
  platform::CursorPosition position() const { return screen_.position(); }
  const Cell& cell(int row, int column) const { return screen_.cell(row, column); }
  // The characters of one row, 1-based, as bytes.
  std::string row_text(int row) const { return screen_.row_text(row); }
  bool cursor_visible() const { return mirror_.cursor_visible(); }
  CursorShape cursor_shape() const { return mirror_.cursor_shape(); }

 private:
  // --- The screen side ----------------------------------------------------
  bool to_screen(Sink sink) const { return mode_ == OutputMode::kScreen || sink == Sink::kScreen; }
  // Before anything reaches the screen: sets the terminal up as the screen
  // when that has not happened yet, and makes the scroll owed to a start on
  // the last row.
  void touch_screen();
  // Sets the terminal up as the screen, where it may be (not a terminal of
  // plain bytes).
  void engage();
  void begin(Sink sink);
  void put_char(std::uint8_t character);
  void put_run(std::string_view bytes);
  void act_on_control(std::uint8_t character);
  void screen_line_end();
  void scroll_window(std::uint8_t blank_attribute);
  void clear_window();
  void draw_last_row();
  // The terminal as an outside command gets it, but its mode.
  void prepare_for_command();
  // After a command: the output position from `known`, or from the
  // terminal's report with Report::kAsk, or (with neither) a fresh line.
  enum class Report { kNone, kAsk };
  void take_position_after_command(Report report, std::optional<platform::CursorPosition> known);
  // The rows of the screen that show something, as far as the console
  // knows: those up to the output position (what an outside command wrote
  // lies above it), and any below it that hold text.
  int rows_in_use() const;
  // Goes on from a fresh line of the terminal, where the output position
  // now stands (at column 1, after a line end in memory when needed).
  void float_on_fresh_line();
  void redraw();
  // --- Redirected output --------------------------------------------------
  void redirected_char(std::uint8_t character);
  void redirected_line_end();
  // True when output in the current colours is left out (a terminal of
  // plain bytes, colours that hide the text).
  bool output_hidden() const;

  platform::Terminal& terminal_;
  platform::StandardStreams& streams_;
  OutputMode mode_ = OutputMode::kScreen;
  bool plain_terminal_ = false;
  ScreenBuffer screen_;
  TerminalMirror mirror_;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  std::uint8_t attribute_ = 7;
  // The attribute of notices and outside commands; nullopt: the current
  // colours made readable.
  std::optional<std::uint8_t> notice_attribute_;
  int column_counter_ = 1;
  bool start_scroll_pending_ = false;
  // A command that runs inside the program: what it has done to the
  // terminal so far.
  enum class InsideCommand { kNone, kQuiet, kFlushed, kWriting, kHandedOver };
  InsideCommand inside_ = InsideCommand::kNone;
  // While such a command writes on the screen: where the terminal's cursor
  // goes, and the window's size when it began.
  std::optional<platform::CursorTracker> tracker_;
  platform::TerminalSize tracked_window_;
  // When the console last wrote out what it had queued.
  std::chrono::steady_clock::time_point last_flush_{};
};

// A number's text with a sign position: a blank for a value that is not
// negative, "-" otherwise, then the digits.
Text number_text(std::int64_t value);
inline Text number_text(int value) { return number_text(std::int64_t{value}); }
// The single-precision form: 7 significant digits, fixed or exponent form.
Text number_text(float value);

}  // namespace querno
