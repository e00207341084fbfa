// The terminal mirror: keeps the terminal showing what the in-memory screen
// holds, sending only what changes, and owns the terminal's modes while the
// program runs.
//
// Where the terminal's cursor stands is known from its cursor report. Until
// one comes (a terminal that answers late or never, a run in the background),
// the mirror floats: it goes on from a fresh line of its own, moving the
// cursor only relative to where it stands. A report, a clear screen or a
// redraw of the whole screen anchors it to the terminal's rows again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/terminal.h"
#include "services/screen_buffer.h"

namespace querno {

enum class CursorShape { kNormal, kInsert };

enum class MirrorState {
  // Not set up as the screen: not yet, or no longer after the echo of a line
  // typed while standard output is redirected. Nothing is sent.
  kDetached,
  // Set up, from a fresh line of its own; its rows are not known.
  kFloating,
  // Set up and tied to the terminal's rows: the text window is its scroll
  // region.
  kAnchored,
  // Given back at the end of the run: never set up again.
  kHandedBack,
};

class TerminalMirror {
 public:
  // A detached mirror of `screen` on `terminal`, with the window's size as the
  // terminal tells it now.
  TerminalMirror(platform::Terminal& terminal, const ScreenBuffer& screen);

  MirrorState state() const { return state_; }
  // True while floating or anchored: what changes on the screen is sent.
  bool engaged() const {
    return state_ == MirrorState::kFloating || state_ == MirrorState::kAnchored;
  }
  bool anchored() const { return state_ == MirrorState::kAnchored; }

  // --- Setting up --------------------------------------------------------
  // Sets the mirror up (floating until anchor()). With `as_screen` and a
  // terminal that is present, puts it into raw mode for the whole run and
  // asks where its cursor stands, waiting at most `timeout`.
  std::optional<platform::CursorPosition> engage(bool as_screen, std::chrono::milliseconds timeout);
  // Asks the terminal where its cursor stands, waiting at most `timeout`.
  std::optional<platform::CursorPosition> ask_position(std::chrono::milliseconds timeout);
  void anchor() { state_ = MirrorState::kAnchored; }
  // Floats on a fresh line of the terminal, on which screen row `row` now
  // starts.
  void float_on_fresh_line(int row);
  // The terminal as the console wants it: no autowrap, cursor hidden, and
  // when anchored, the rows of the text window scrolling. What it shows is
  // unknown afterwards.
  void set_up_terminal();

  // --- Mirroring ---------------------------------------------------------
  // Queues `bytes` for the terminal while engaged.
  void emit(std::string_view bytes);
  // The cells `count` cells from `row`, `column` on, as far as the window
  // shows them.
  void mirror_cells(int row, int column, int count);
  // The text window's scroll, its new row taking `blank_attribute`.
  void mirror_scroll(std::uint8_t blank_attribute);
  // The whole screen erased in `attribute` (drawn whole when floating). What
  // stood in its first `rows_in_use` rows (every row when floating) goes
  // into the terminal's scrollback first.
  void erase_screen(std::uint8_t attribute, int rows_in_use);
  // The text window erased in `attribute` (the whole screen drawn when
  // floating), after the same push into the scrollback.
  void erase_window(std::uint8_t attribute, int rows_in_use);
  // Erases the terminal and draws every cell: anchored again.
  void draw_whole_screen();
  // After a stop and continue or a change of the window's size: the whole
  // screen again, at the window's new size.
  void redraw();
  void refresh_window_size();
  // The size of the terminal's window as last taken.
  platform::TerminalSize window() const { return window_; }
  // `position` within what the terminal's window shows.
  platform::CursorPosition visible(platform::CursorPosition position) const;

  // --- The visible cursor ------------------------------------------------
  // The cursor shown on `cell` in `shape`; flush() puts it back there.
  void show_cursor(CursorShape shape, platform::CursorPosition cell);
  void hide_cursor();
  bool cursor_visible() const { return cursor_visible_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  // Puts the visible cursor back on its cell and writes out what is queued.
  void flush();

  // --- Around an outside command -----------------------------------------
  // The terminal handed to a command: scroll region reset, autowrap on,
  // colours `attribute` for what it writes, the cursor shown at `at` in its
  // normal shape.
  void begin_command(std::uint8_t attribute, platform::CursorPosition at);
  // The command has ended; while engaged, the cursor counts as hidden.
  void end_command();
  // The terminal's own mode for the command, and raw mode back after it,
  // when raw mode is taken for the whole run.
  void suspend_raw_mode();
  void resume_raw_mode();

  // --- Reading keys ------------------------------------------------------
  // Raw mode for the reading of keys, when it is not taken for the run.
  void begin_key_input();
  void end_key_input();

  // --- Giving the terminal back ------------------------------------------
  // Scroll region, autowrap and colours reset and the cursor shown at `at` in
  // the terminal's default shape: detached, and set up again when the
  // screen is next written.
  void detach(platform::CursorPosition at);
  // As detach(), and then never set up again.
  void hand_back(platform::CursorPosition at);
  // The terminal's own mode back, whatever raw mode was taken.
  void leave_raw_mode();

 private:
  enum class RawMode { kNone, kForTheRun, kForKeys };

  void release(platform::CursorPosition at, MirrorState after);
  void push_into_scrollback(int rows_in_use);
  // The rows of the text window (as far as the window shows them) scroll.
  void set_scroll_region();
  void move_cursor(int row, int column);
  void use_attribute(std::uint8_t attribute);
  // The attribute as the terminal renders it: without colours only the
  // blinking is left.
  int rendered(std::uint8_t attribute) const;
  // The sequence of a cursor shape; empty for a terminal without shapes.
  std::string_view shape_sequence(CursorShape shape) const;
  void set_raw_mode(RawMode mode);
  // The last row of the terminal that scrolls with the text window.
  int scroll_bottom() const;
  platform::Terminal& terminal_;
  const ScreenBuffer& screen_;
  const platform::TerminalTraits& traits_;
  MirrorState state_ = MirrorState::kDetached;
  RawMode raw_mode_ = RawMode::kNone;
  // The size of the terminal's window, which may change while the screen's
  // size does not: a smaller window shows the screen's top left part.
  platform::TerminalSize window_;
  bool command_running_ = false;
  bool cursor_visible_ = false;
  CursorShape cursor_shape_ = CursorShape::kNormal;
  // Where the visible cursor stands.
  platform::CursorPosition cursor_cell_;
  // What the terminal shows now, so that only changes go out: its cursor
  // (nullopt: unknown; while floating always known, with column 0 for a
  // column that is not) and its colours (-1: unknown).
  std::optional<platform::CursorPosition> terminal_cursor_;
  int terminal_attribute_ = -1;
};

}  // namespace querno
