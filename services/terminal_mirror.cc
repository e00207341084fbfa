#include "services/terminal_mirror.h"

#include <algorithm>
#include <string>

#include "platform/cp437.h"
#include "platform/xterm.h"

namespace querno {
namespace {

namespace xterm = platform::xterm;
using platform::CursorPosition;

// True when the attribute's foreground shows in its background's colour.
bool hides_text(std::uint8_t attribute) { return (attribute & 15) == ((attribute >> 4) & 7); }

// The glyph that stands for `character` on a terminal that does not take
// UTF-8: the byte itself, but never one that the terminal would take as a
// control (C0, DEL, C1).
char plain_glyph(std::uint8_t character) {
  if (character == 0) return ' ';
  if (character < 32 || (character >= 127 && character < 160)) return '?';
  return static_cast<char>(character);
}

}  // namespace

TerminalMirror::TerminalMirror(platform::Terminal& terminal, const ScreenBuffer& screen)
    : terminal_(terminal),
      screen_(screen),
      traits_(terminal.traits()),
      window_(terminal.present() ? terminal.size() : platform::TerminalSize{}) {}

// --- Setting up --------------------------------------------------------------

std::optional<CursorPosition> TerminalMirror::engage(bool as_screen,
                                                     std::chrono::milliseconds timeout) {
  state_ = MirrorState::kFloating;
  if (!as_screen || !terminal_.present()) return std::nullopt;
  if (raw_mode_ != RawMode::kForTheRun) set_raw_mode(RawMode::kForTheRun);
  return ask_position(timeout);
}

std::optional<CursorPosition> TerminalMirror::ask_position(std::chrono::milliseconds timeout) {
  return terminal_.query_cursor(timeout);
}

void TerminalMirror::float_on_fresh_line(int row) {
  state_ = MirrorState::kFloating;
  emit(xterm::fresh_line(window_.columns));
  terminal_attribute_ = -1;
  terminal_cursor_ = CursorPosition{row, 1};
}

void TerminalMirror::set_up_terminal() {
  emit(xterm::kAutowrapOff);
  emit(xterm::kHideCursor);
  terminal_attribute_ = -1;
  if (anchored()) set_scroll_region();
}

// --- Mirroring ---------------------------------------------------------------

void TerminalMirror::emit(std::string_view bytes) {
  if (engaged()) terminal_.write(bytes);
}

void TerminalMirror::move_cursor(int row, int column) {
  if (!engaged()) return;
  if (!anchored()) {
    // Relative to where the cursor stands, which is always known then.
    CursorPosition from = terminal_cursor_.value_or(CursorPosition{row, 0});
    if (from.row == row && from.column == column) return;
    emit(xterm::cursor_moved(from.row, from.column, row, column));
    terminal_cursor_ = CursorPosition{row, column};
    return;
  }
  const CursorPosition wanted = visible({row, column});
  if (terminal_cursor_ == wanted) return;
  // To the start of the row it stands on: a carriage return is one byte.
  const bool same_row = terminal_cursor_ && terminal_cursor_->row == wanted.row;
  emit(same_row && wanted.column == 1 ? std::string("\r")
                                      : xterm::cursor_to(wanted.row, wanted.column));
  terminal_cursor_ = wanted;
}

int TerminalMirror::rendered(std::uint8_t attribute) const {
  return traits_.colour ? attribute : attribute & 0x80;
}

void TerminalMirror::use_attribute(std::uint8_t attribute) {
  if (terminal_attribute_ == rendered(attribute)) return;
  emit(traits_.colour ? xterm::pc_attribute(attribute, traits_.bright_colours)
                      : xterm::pc_attribute_without_colour(attribute));
  terminal_attribute_ = rendered(attribute);
}

std::string_view TerminalMirror::shape_sequence(CursorShape shape) const {
  if (!traits_.cursor_shapes) return "";
  return shape == CursorShape::kInsert ? xterm::kBlockCursor : xterm::kUnderlineCursor;
}

void TerminalMirror::mirror_cells(int row, int column, int count) {
  if (!engaged() || !terminal_.present()) return;
  // Where the last row stands on the terminal is known only when the mirror
  // is tied to its rows; the window may show fewer rows and columns than
  // the screen has.
  if (anchored() ? row > window_.rows : row == screen_.rows()) return;
  const int shown = std::min(count, window_.columns - column + 1);
  if (shown <= 0) return;
  move_cursor(row, column);
  const bool utf8 = terminal_.utf8();
  std::string glyphs;
  for (int i = 0; i < shown; ++i) {
    const Cell& cell = screen_.cell(row, column + i);
    if (rendered(cell.attribute) != terminal_attribute_) {
      terminal_.write(glyphs);
      glyphs.clear();
      use_attribute(cell.attribute);
    }
    // Text that its colours hide is drawn as blanks: the terminal's own
    // background, which stands for black, is not black on every terminal.
    const std::uint8_t character = hides_text(cell.attribute) ? ' ' : cell.character;
    if (utf8) {
      glyphs.append(platform::cp437_glyph(character));
    } else {
      glyphs.push_back(plain_glyph(character));
    }
  }
  terminal_.write(glyphs);
  if (column + shown <= window_.columns) {
    terminal_cursor_ = CursorPosition{row, column + shown};
  } else if (anchored()) {
    // Autowrap is off: after the last column the cursor stays on it.
    terminal_cursor_.reset();
  } else {
    terminal_cursor_ = CursorPosition{row, 0};
  }
}

void TerminalMirror::mirror_scroll(std::uint8_t blank_attribute) {
  if (!engaged()) return;
  // A line feed scrolls the rows of the scroll region; the new row takes
  // the background of the colours in use.
  use_attribute(blank_attribute);
  if (!anchored()) {
    // Wherever the cursor stands, a line feed moves what the terminal shows
    // up by one row against it, as the scroll does in memory. Some terminals
    // turn it into CR LF: the column is not known afterwards.
    emit("\n");
    if (terminal_cursor_) terminal_cursor_->column = 0;
    return;
  }
  const int bottom = scroll_bottom();
  if (bottom < 2) {
    for (int row = 1; row <= window_.rows; ++row) mirror_cells(row, 1, screen_.columns());
    return;
  }
  move_cursor(bottom, 1);
  emit("\n");
  // Some terminals turn the line feed into CR LF: the column is 1 either way.
  // A window shorter than the text window shows at its bottom the row that
  // has moved up into sight.
  if (bottom < screen_.rows() - 1) mirror_cells(bottom, 1, screen_.columns());
}

void TerminalMirror::erase_screen(std::uint8_t attribute, int rows_in_use) {
  if (!engaged()) return;
  push_into_scrollback(rows_in_use);
  if (!anchored()) return draw_whole_screen();
  use_attribute(attribute);
  emit(xterm::kEraseScreen);
  set_scroll_region();
}

void TerminalMirror::erase_window(std::uint8_t attribute, int rows_in_use) {
  if (!engaged()) return;
  push_into_scrollback(rows_in_use);
  if (!anchored()) return draw_whole_screen();
  // Only rows 1 to rows - 1: erase up to the last cell of the window, and
  // the last row, which the push moved, drawn again.
  use_attribute(attribute);
  const CursorPosition last = visible({screen_.rows() - 1, screen_.columns()});
  move_cursor(last.row, last.column);
  emit(xterm::kEraseToCursor);
  mirror_cells(screen_.rows(), 1, screen_.columns());
  set_scroll_region();
}

void TerminalMirror::push_into_scrollback(int rows_in_use) {
  // The rows in use are known only where the rows of the terminal are.
  const int lines = anchored() ? std::clamp(rows_in_use, 0, window_.rows) : window_.rows;
  if (lines == 0) return;
  // Line feeds on the last row of a screen that scrolls whole, in the
  // terminal's own colours: the top rows go into the scrollback in order.
  emit(xterm::kResetScrollRegion);
  emit(xterm::kResetAttributes);
  terminal_attribute_ = -1;
  emit(xterm::cursor_to(window_.rows, 1));
  emit(std::string(static_cast<std::size_t>(lines), '\n'));
  terminal_cursor_.reset();
}

void TerminalMirror::set_scroll_region() {
  const int bottom = scroll_bottom();
  emit(bottom >= 2 ? xterm::scroll_region(1, bottom) : std::string(xterm::kResetScrollRegion));
  terminal_cursor_.reset();
}

void TerminalMirror::draw_whole_screen() {
  anchor();
  set_up_terminal();
  emit(xterm::kResetAttributes);
  emit(xterm::kEraseScreen);
  for (int row = 1; row <= screen_.rows(); ++row) mirror_cells(row, 1, screen_.columns());
  if (!cursor_visible_) return;
  move_cursor(cursor_cell_.row, cursor_cell_.column);
  emit(shape_sequence(cursor_shape_));
  emit(xterm::kShowCursor);
}

void TerminalMirror::redraw() {
  if (!engaged() || command_running_) return;
  refresh_window_size();
  draw_whole_screen();
  terminal_.flush();
}

void TerminalMirror::refresh_window_size() {
  if (terminal_.present()) window_ = terminal_.size();
}

// --- The visible cursor ------------------------------------------------------

void TerminalMirror::show_cursor(CursorShape shape, CursorPosition cell) {
  cursor_visible_ = true;
  cursor_shape_ = shape;
  cursor_cell_ = cell;
  if (!engaged()) return;
  move_cursor(cursor_cell_.row, cursor_cell_.column);
  emit(shape_sequence(shape));
  emit(xterm::kShowCursor);
}

void TerminalMirror::hide_cursor() {
  cursor_visible_ = false;
  emit(xterm::kHideCursor);
}

void TerminalMirror::flush() {
  if (cursor_visible_ && engaged() && !command_running_) {
    move_cursor(cursor_cell_.row, cursor_cell_.column);
  }
  terminal_.flush();
}

// --- Around an outside command -----------------------------------------------

void TerminalMirror::begin_command(std::uint8_t attribute, CursorPosition at) {
  if (engaged()) {
    if (anchored()) {
      emit(xterm::kResetScrollRegion);
      terminal_cursor_.reset();
    }
    emit(xterm::kAutowrapOn);
    use_attribute(attribute);
    move_cursor(at.row, at.column);
    emit(shape_sequence(CursorShape::kNormal));
    emit(xterm::kShowCursor);
  }
  command_running_ = true;
}

void TerminalMirror::end_command() {
  command_running_ = false;
  if (engaged()) cursor_visible_ = false;
}

void TerminalMirror::suspend_raw_mode() {
  if (raw_mode_ == RawMode::kForTheRun) terminal_.set_raw_mode(false);
}

void TerminalMirror::resume_raw_mode() {
  if (raw_mode_ == RawMode::kForTheRun) terminal_.set_raw_mode(true);
}

// --- Reading keys ------------------------------------------------------------

void TerminalMirror::begin_key_input() {
  terminal_.set_reading_keys(true);
  if (raw_mode_ != RawMode::kNone || !terminal_.present()) return;
  set_raw_mode(RawMode::kForKeys);
}

void TerminalMirror::end_key_input() {
  if (raw_mode_ == RawMode::kForKeys) set_raw_mode(RawMode::kNone);
  terminal_.set_reading_keys(false);
}

// --- Giving the terminal back ------------------------------------------------

void TerminalMirror::detach(CursorPosition at) { release(at, MirrorState::kDetached); }

void TerminalMirror::hand_back(CursorPosition at) {
  if (engaged()) {
    release(at, MirrorState::kHandedBack);
    cursor_visible_ = true;
  }
  state_ = MirrorState::kHandedBack;
}

void TerminalMirror::leave_raw_mode() { set_raw_mode(RawMode::kNone); }

void TerminalMirror::release(CursorPosition at, MirrorState after) {
  if (anchored()) emit(xterm::kResetScrollRegion);
  emit(xterm::kAutowrapOn);
  emit(xterm::kResetAttributes);
  terminal_attribute_ = -1;
  if (anchored()) terminal_cursor_.reset();
  move_cursor(at.row, at.column);
  emit(xterm::own_cursor_shape(traits_));
  emit(xterm::kShowCursor);
  cursor_cell_ = at;
  // Before the flush, which may run the redraw of a resumed program: there
  // is nothing to draw any more.
  state_ = after;
  terminal_.flush();
}

void TerminalMirror::set_raw_mode(RawMode mode) {
  if ((mode == RawMode::kNone) != (raw_mode_ == RawMode::kNone)) {
    terminal_.set_raw_mode(mode != RawMode::kNone);
  }
  raw_mode_ = mode;
}

int TerminalMirror::scroll_bottom() const { return std::min(screen_.rows() - 1, window_.rows); }

CursorPosition TerminalMirror::visible(CursorPosition position) const {
  return {std::clamp(position.row, 1, std::max(window_.rows, 1)),
          std::clamp(position.column, 1, std::max(window_.columns, 1))};
}

}  // namespace querno
