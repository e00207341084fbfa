#include "services/console.h"

#include <algorithm>
#include <chrono>

#include "platform/cp437.h"
#include "platform/xterm.h"
#include "services/error_code.h"

namespace querno {
namespace {

namespace xterm = platform::xterm;
using platform::CursorPosition;

// How long the terminal may take to answer a cursor-position request: at
// start, when nothing is on the screen yet and a slow link may take its
// time; and after an outside command (the terminal waits longer when its
// answers have taken longer).
constexpr std::chrono::milliseconds kFirstReportTimeout{2000};
constexpr std::chrono::milliseconds kReportTimeout{300};
constexpr std::uint8_t kStartAttribute = 7;
constexpr int kMinimumColumns = 8;
constexpr int kMinimumRows = 3;
constexpr int kTabWidth = 8;
constexpr std::size_t kAlwaysNewLineLength = 256;

bool is_control(std::uint8_t character) {
  switch (character) {
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 28:
    case 29:
    case 30:
    case 31:
      return true;
    default:
      return false;
  }
}

bool holds_control(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return is_control(static_cast<std::uint8_t>(c)); });
}

bool in_byte_range(std::optional<int> value) { return !value || (*value >= 0 && *value <= 255); }
bool at_most(std::optional<int> value, int limit) { return !value || *value <= limit; }

// True when the attribute's foreground shows in its background's colour: a
// foreground from 16 blinks in the colour 16 lower, a background from 8
// shows 8 lower.
bool hides_text(std::uint8_t attribute) { return (attribute & 15) == ((attribute >> 4) & 7); }

std::uint8_t attribute_of(int foreground, int background) {
  int attribute = (foreground & 15) | ((background & 7) << 4) | (foreground >= 16 ? 0x80 : 0);
  return static_cast<std::uint8_t>(attribute);
}

// The glyph that stands for `character` on a terminal that does not take
// UTF-8: the byte itself, but never one that the terminal would take as a
// control (C0, DEL, C1).
char plain_glyph(std::uint8_t character) {
  if (character == 0) return ' ';
  if (character < 32 || (character >= 127 && character < 160)) return '?';
  return static_cast<char>(character);
}

}  // namespace

Console::Console(platform::Terminal& terminal, platform::StandardStreams& streams)
    : terminal_(terminal), streams_(streams) {
  mode_ = streams_.output_is_console() ? OutputMode::kScreen : OutputMode::kRedirected;
  const platform::TerminalTraits& traits = terminal_.traits();
  if (mode_ == OutputMode::kScreen && terminal_.present() && !traits.addresses_cursor) {
    // Output as plain bytes, as when redirected, but on the terminal.
    mode_ = OutputMode::kRedirected;
    plain_terminal_ = true;
  }
  colour_ = traits.colour;
  window_ = terminal_.present() ? terminal_.size() : platform::TerminalSize{};
  columns_ = std::max(window_.columns, kMinimumColumns);
  rows_ = std::max(window_.rows, kMinimumRows);
  cells_.assign(static_cast<std::size_t>(columns_ * rows_), Cell{});
  terminal_.set_resume_handler([this] { redraw(); });
  if (mode_ == OutputMode::kScreen) engage();
}

Console::~Console() {
  hand_back();
  terminal_.set_resume_handler(nullptr);
}

// --- Services of the batch logic ---------------------------------------------

void Console::set_colour(std::optional<int> foreground, std::optional<int> background,
                         std::optional<int> border) {
  begin(Sink::kOutput);
  bool any = foreground || background || border;
  bool in_range = in_byte_range(foreground) && in_byte_range(background) && in_byte_range(border);
  if (!any || !in_range) raise_error(codes::kIllegalFunctionCall);
  if (!at_most(foreground, 31) || !at_most(background, 15) || !at_most(border, 15)) {
    raise_error(codes::kIllegalFunctionCall);
  }
  foreground_ = foreground.value_or(foreground_);
  background_ = background.value_or(background_);
  border_ = border.value_or(border_);
  attribute_ = attribute_of(foreground_, background_);
}

void Console::make_colours_readable() {
  if (!hides_text(attribute_)) return;
  foreground_ = 7;
  background_ = 0;
  attribute_ = attribute_of(foreground_, background_);
}

void Console::print_text(const Text& text) {
  begin(Sink::kOutput);
  int current = column();
  int rest = columns_ - (current - 1);
  bool too_long = text.length() > static_cast<std::size_t>(std::max(rest, 0)) ||
                  text.length() >= kAlwaysNewLineLength;
  if (too_long && current != 1) line_end();
  write_text(text);
}

void Console::print_line(const Text& text) {
  print_text(text);
  line_end();
}

void Console::clear_screen() {
  begin(Sink::kOutput);
  position_ = {1, 1};
  if (function_key_line_) {
    clear_window();
    draw_last_row();
    return;
  }
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_});
  // In redirected output the terminal is not the screen: it keeps what it
  // shows.
  if (mode_ != OutputMode::kScreen || !engaged_) return;
  if (!anchored_) return draw_whole_screen();
  use_attribute(attribute_);
  emit(xterm::kEraseScreen);
}

void Console::clear_screen(int mode) {
  if (mode < 0 || mode > 2) raise_error(codes::kIllegalFunctionCall);
  if (mode == 0) return clear_screen();
  begin(Sink::kOutput);
  if (mode == 2) {
    clear_window();
    position_ = {1, 1};
  }
}

void Console::beep() {
  if (mode_ == OutputMode::kRedirected) {
    streams_.write_output(xterm::kBell);
    return;
  }
  touch_screen();
  emit(xterm::kBell);
}

// --- Operations for the other services ---------------------------------------

void Console::write_char(std::uint8_t character, Sink sink) {
  begin(sink);
  if (!to_screen(sink)) return redirected_char(character);
  if (is_control(character)) return act_on_control(character);
  put_char(character);
}

void Console::show_char(std::uint8_t character, Sink sink) {
  begin(sink);
  if (to_screen(sink)) return put_char(character);
  if (output_hidden()) return;
  streams_.write_output(std::string_view(reinterpret_cast<const char*>(&character), 1));
  ++column_counter_;
}

void Console::write_text(const Text& text, Sink sink) {
  begin(sink);
  bool fits = static_cast<int>(text.length()) <= columns_ - (position_.column - 1);
  if (to_screen(sink) && fits && !holds_control(text.view())) return put_run(text.view());
  for (std::size_t i = 0; i < text.length(); ++i) write_char(text.at(i), sink);
}

void Console::write_number(std::int64_t value) { print_text(number_text(value) + Text(" ")); }

void Console::line_end(Sink sink) {
  begin(sink);
  if (to_screen(sink)) return screen_line_end();
  redirected_line_end();
}

int Console::column(Sink sink) const {
  return to_screen(sink) ? position_.column : column_counter_;
}

void Console::move_left(Sink sink) {
  if (!to_screen(sink)) {
    // A file or a pipe cannot take a character back; a terminal of plain
    // bytes goes back within the row.
    if (!plain_terminal_ || column_counter_ <= 1) return;
    streams_.write_output("\b");
    --column_counter_;
    return;
  }
  touch_screen();
  screen_move_left();
}

void Console::show_cursor(CursorShape shape) {
  touch_screen();
  cursor_visible_ = true;
  cursor_shape_ = shape;
  cursor_cell_ = clamped(position_);
  if (!engaged_) return;
  move_terminal_cursor(cursor_cell_.row, cursor_cell_.column);
  emit(shape == CursorShape::kInsert ? xterm::kBlockCursor : xterm::kUnderlineCursor);
  emit(xterm::kShowCursor);
}

void Console::hide_cursor() {
  cursor_visible_ = false;
  if (engaged_) emit(xterm::kHideCursor);
}

void Console::set_function_key_line(bool on) {
  begin(Sink::kOutput);
  function_key_line_ = on;
  draw_last_row();
}

void Console::begin_outside_command() {
  if (mode_ == OutputMode::kScreen) touch_screen();
  if (engaged_) {
    // The cursor must stand on a cell: a full row goes on on the next one.
    if (position_.column > columns_) screen_line_end();
    if (anchored_) {
      emit(xterm::kResetScrollRegion);
      terminal_cursor_.reset();
    }
    emit(xterm::kAutowrapOn);
    // The command's text takes the current colours, as the cells it reaches
    // do on a PC screen.
    use_attribute(attribute_);
    move_terminal_cursor(position_.row, position_.column);
    emit(xterm::kUnderlineCursor);
    emit(xterm::kShowCursor);
  }
  outside_command_ = true;
  flush();
  if (raw_) terminal_.set_raw_mode(false);
}

void Console::end_outside_command() {
  if (raw_) terminal_.set_raw_mode(true);
  if (!engaged_) {
    outside_command_ = false;
    return;
  }
  // The window may have changed its size meanwhile. That is no reason to
  // draw the screen again, which would wipe out what the command wrote: the
  // redraw asked for is passed over while the command still counts as
  // running, and the report tells where things stand.
  refresh_visible_size();
  std::optional<CursorPosition> report;
  if (mode_ == OutputMode::kScreen) report = terminal_.query_cursor(kReportTimeout);
  outside_command_ = false;
  cursor_visible_ = false;
  if (report) {
    anchored_ = true;
    position_ = clamped(*report);
  } else {
    // No answer: the command is taken to have ended its output with a line
    // end, and the program goes on at the start of a new line.
    float_on_fresh_line();
  }
  set_up_terminal();
  if (position_.row == rows_) screen_line_end();
}

void Console::begin_key_input() {
  terminal_.set_reading_keys(true);
  if (raw_ || key_raw_ || !terminal_.present()) return;
  terminal_.set_raw_mode(true);
  key_raw_ = true;
}

void Console::end_key_input() {
  if (mode_ == OutputMode::kRedirected && engaged_) release_terminal();
  flush();
  if (key_raw_) terminal_.set_raw_mode(false);
  key_raw_ = false;
  terminal_.set_reading_keys(false);
}

void Console::write_notice(std::string_view line) {
  begin_outside_command();
  streams_.write_error("querno: " + std::string(line) + "\n");
  end_outside_command();
}

void Console::hand_back() {
  if (handed_back_) return;
  if (function_key_line_) set_function_key_line(false);
  handed_back_ = true;
  if (engaged_) {
    release_terminal();
    cursor_visible_ = true;
  }
  flush();
  if (raw_ || key_raw_) terminal_.set_raw_mode(false);
  raw_ = key_raw_ = false;
}

void Console::flush() {
  if (cursor_visible_ && engaged_ && !outside_command_) place_visible_cursor();
  terminal_.flush();
  streams_.flush_output();
}

const Cell& Console::cell(int row, int column) const {
  static const Cell kOutside{};
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return kOutside;
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

std::string Console::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    text.push_back(static_cast<char>(cell(row, column).character));
  }
  return text;
}

// --- The screen side ---------------------------------------------------------

void Console::begin(Sink sink) {
  // In redirected output only the screen sink (the echo) reaches the
  // terminal; the other operations keep to the in-memory screen.
  if (mode_ == OutputMode::kScreen || sink == Sink::kScreen) touch_screen();
}

void Console::touch_screen() {
  if (!engaged_ && !handed_back_ && !plain_terminal_) engage();
  if (!start_scroll_pending_) return;
  start_scroll_pending_ = false;
  scroll_window(kStartAttribute);
}

void Console::engage() {
  engaged_ = true;
  if (mode_ == OutputMode::kScreen && terminal_.present() && !raw_) {
    terminal_.set_raw_mode(true);
    raw_ = true;
  }
  std::optional<CursorPosition> start;
  if (mode_ == OutputMode::kScreen && terminal_.present()) {
    start = terminal_.query_cursor(kFirstReportTimeout);
  }
  if (start) {
    anchored_ = true;
    position_ = clamped(*start);
    if (position_.row == rows_) {
      position_.row = rows_ - 1;
      start_scroll_pending_ = true;
    }
  } else {
    float_on_fresh_line();
  }
  set_up_terminal();
}

Cell& Console::cell_at(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

void Console::put_char(std::uint8_t character) {
  if (position_.column > columns_) screen_line_end();
  cell_at(position_.row, position_.column) = Cell{character, attribute_};
  mirror_cells(position_.row, position_.column, 1);
  ++position_.column;
}

// `bytes` fits in the rest of the row and holds no control character.
void Console::put_run(std::string_view bytes) {
  if (bytes.empty()) return;
  int start = position_.column;
  for (char byte : bytes) {
    cell_at(position_.row, position_.column++) = Cell{static_cast<std::uint8_t>(byte), attribute_};
  }
  mirror_cells(position_.row, start, static_cast<int>(bytes.size()));
}

void Console::act_on_control(std::uint8_t character) {
  int window_bottom = rows_ - 1;
  switch (character) {
    case 7:
      return beep();
    case 9:
      do {
        put_char(' ');
      } while ((position_.column - 1) % kTabWidth != 0);
      return;
    case 10:
    case 13:
      return screen_line_end();
    case 11:
      position_ = {1, 1};
      return;
    case 12:
      return clear_screen();
    case 28:
      if (position_.column < columns_) {
        ++position_.column;
      } else if (position_.row < window_bottom) {
        position_ = {position_.row + 1, 1};
      }
      return;
    case 29:
      if (position_.column > 1 || position_.row > 1) screen_move_left();
      return;
    case 30:
      if (position_.row > 1) --position_.row;
      return;
    case 31:
      if (position_.row < window_bottom) ++position_.row;
      return;
    default:
      return;
  }
}

void Console::screen_line_end() {
  if (line_end_in_memory()) mirror_scroll(attribute_);
}

bool Console::line_end_in_memory() {
  position_.column = 1;
  if (position_.row >= rows_) position_.row = rows_ - 1;
  if (position_.row == rows_ - 1) {
    scroll_cells(attribute_);
    return true;
  }
  ++position_.row;
  return false;
}

void Console::scroll_window(std::uint8_t blank_attribute) {
  scroll_cells(blank_attribute);
  mirror_scroll(blank_attribute);
}

void Console::scroll_cells(std::uint8_t blank_attribute) {
  int window_rows = rows_ - 1;
  auto row_start = [this](int row) {
    return cells_.begin() + static_cast<long>((row - 1) * columns_);
  };
  std::copy(row_start(2), row_start(window_rows + 1), row_start(1));
  std::fill(row_start(window_rows), row_start(window_rows + 1), Cell{' ', blank_attribute});
}

void Console::clear_window() {
  std::fill(cells_.begin(), cells_.begin() + static_cast<long>((rows_ - 1) * columns_),
            Cell{' ', attribute_});
  if (mode_ != OutputMode::kScreen || !engaged_) return;
  if (!anchored_) return draw_whole_screen();
  // Only rows 1 to rows - 1: erase up to the last cell of the window.
  use_attribute(attribute_);
  const CursorPosition last = visible({rows_ - 1, columns_});
  move_terminal_cursor(last.row, last.column);
  emit(xterm::kEraseToCursor);
}

// Draws the function-key line on the last row when it is on, and blanks the
// row when it is off, in the current colours.
void Console::draw_last_row() {
  for (int column = 1; column <= columns_; ++column) cell_at(rows_, column) = Cell{' ', attribute_};
  if (function_key_line_) {
    for (int key = 1; key <= columns_ / 8; ++key) {
      std::string label = std::to_string(key);
      for (std::size_t i = 0; i < label.size(); ++i) {
        cell_at(rows_, (key - 1) * 8 + 1 + static_cast<int>(i)).character =
            static_cast<std::uint8_t>(label[i]);
      }
    }
  }
  if (mode_ == OutputMode::kScreen) mirror_cells(rows_, 1, columns_);
}

void Console::screen_move_left() {
  if (position_.column > columns_) {
    position_.column = columns_;
  } else if (position_.column > 1) {
    --position_.column;
  } else if (position_.row > 1) {
    position_ = {position_.row - 1, columns_};
  }
}

platform::CursorPosition Console::clamped(platform::CursorPosition position) const {
  return {std::clamp(position.row, 1, rows_), std::clamp(position.column, 1, columns_)};
}

platform::CursorPosition Console::visible(platform::CursorPosition position) const {
  return {std::clamp(position.row, 1, std::max(window_.rows, 1)),
          std::clamp(position.column, 1, std::max(window_.columns, 1))};
}

// --- Redirected output -------------------------------------------------------

bool Console::output_hidden() const { return plain_terminal_ && hides_text(attribute_); }

void Console::redirected_char(std::uint8_t character) {
  if (character == 10 || character == 13) return redirected_line_end();
  if (character == 7) return beep();
  if (output_hidden()) return;
  streams_.write_output(std::string_view(reinterpret_cast<const char*>(&character), 1));
  if (character != 9) {
    ++column_counter_;
    return;
  }
  do {
    ++column_counter_;
  } while ((column_counter_ - 1) % kTabWidth != 0);
}

void Console::redirected_line_end() {
  if (output_hidden()) return;
  streams_.write_output("\r\n");
  column_counter_ = 1;
}

// --- Mirroring to the terminal -----------------------------------------------

void Console::emit(std::string_view bytes) {
  if (engaged_) terminal_.write(bytes);
}

void Console::move_terminal_cursor(int row, int column) {
  if (!engaged_) return;
  if (!anchored_) {
    // Relative to where the cursor stands, which is always known then.
    CursorPosition from = terminal_cursor_.value_or(CursorPosition{row, 0});
    if (from.row == row && from.column == column) return;
    emit(xterm::cursor_moved(from.row, from.column, row, column));
    terminal_cursor_ = CursorPosition{row, column};
    return;
  }
  const CursorPosition wanted = visible({row, column});
  if (terminal_cursor_ == wanted) return;
  emit(xterm::cursor_to(wanted.row, wanted.column));
  terminal_cursor_ = wanted;
}

int Console::rendered(std::uint8_t attribute) const {
  return colour_ ? attribute : attribute & 0x80;
}

void Console::use_attribute(std::uint8_t attribute) {
  if (terminal_attribute_ == rendered(attribute)) return;
  emit(colour_ ? xterm::pc_attribute(attribute) : xterm::pc_attribute_without_colour(attribute));
  terminal_attribute_ = rendered(attribute);
}

void Console::mirror_cells(int row, int column, int count) {
  if (!engaged_ || !terminal_.present()) return;
  // Where the last row stands on the terminal is known only when the mirror
  // is tied to its rows; the window may show fewer rows and columns than
  // the screen has.
  if (anchored_ ? row > window_.rows : row == rows_) return;
  const int shown = std::min(count, window_.columns - column + 1);
  if (shown <= 0) return;
  move_terminal_cursor(row, column);
  bool utf8 = terminal_.utf8();
  std::string glyphs;
  for (int i = 0; i < shown; ++i) {
    const Cell& cell = cell_at(row, column + i);
    if (rendered(cell.attribute) != terminal_attribute_) {
      terminal_.write(glyphs);
      glyphs.clear();
      use_attribute(cell.attribute);
    }
    // Without colours, text that the colours hide is drawn as blanks.
    const std::uint8_t character = !colour_ && hides_text(cell.attribute) ? ' ' : cell.character;
    if (utf8) {
      glyphs.append(platform::cp437_glyph(character));
    } else {
      glyphs.push_back(plain_glyph(character));
    }
  }
  terminal_.write(glyphs);
  if (column + shown <= window_.columns) {
    terminal_cursor_ = CursorPosition{row, column + shown};
  } else if (anchored_) {
    // Autowrap is off: after the last column the cursor stays on it.
    terminal_cursor_.reset();
  } else {
    terminal_cursor_ = CursorPosition{row, 0};
  }
}

void Console::mirror_scroll(std::uint8_t blank_attribute) {
  if (!engaged_) return;
  // A line feed scrolls the rows of the scroll region; the new row takes
  // the background of the colours in use.
  use_attribute(blank_attribute);
  if (!anchored_) {
    // Wherever the cursor stands, a line feed moves what the terminal shows
    // up by one row against it, as the scroll does in memory. Some terminals
    // turn it into CR LF: the column is not known afterwards.
    emit("\n");
    if (terminal_cursor_) terminal_cursor_->column = 0;
    return;
  }
  const int bottom = scroll_bottom();
  if (bottom < 2) {
    for (int row = 1; row <= window_.rows; ++row) mirror_cells(row, 1, columns_);
    return;
  }
  move_terminal_cursor(bottom, 1);
  emit("\n");
  // Some terminals turn the line feed into CR LF: the column is 1 either way.
  // A window shorter than the text window shows at its bottom the row that
  // has moved up into sight.
  if (bottom < rows_ - 1) mirror_cells(bottom, 1, columns_);
}

// The terminal as the console wants it: no autowrap, cursor hidden, and tied
// to the terminal's rows, the rows of the text window scrolling. What it
// shows is unknown afterwards.
void Console::set_up_terminal() {
  emit(xterm::kAutowrapOff);
  emit(xterm::kHideCursor);
  terminal_attribute_ = -1;
  if (!anchored_) return;
  const int bottom = scroll_bottom();
  emit(bottom >= 2 ? xterm::scroll_region(1, bottom) : std::string(xterm::kResetScrollRegion));
  terminal_cursor_.reset();
}

void Console::float_on_fresh_line() {
  anchored_ = false;
  emit(xterm::fresh_line(window_.columns));
  terminal_attribute_ = -1;
  if (position_.column != 1) line_end_in_memory();
  terminal_cursor_ = CursorPosition{position_.row, 1};
}

void Console::draw_whole_screen() {
  anchored_ = true;
  set_up_terminal();
  emit(xterm::kResetAttributes);
  emit(xterm::kEraseScreen);
  for (int row = 1; row <= rows_; ++row) mirror_cells(row, 1, columns_);
  if (!cursor_visible_) return;
  place_visible_cursor();
  emit(cursor_shape_ == CursorShape::kInsert ? xterm::kBlockCursor : xterm::kUnderlineCursor);
  emit(xterm::kShowCursor);
}

void Console::release_terminal() {
  if (anchored_) emit(xterm::kResetScrollRegion);
  emit(xterm::kAutowrapOn);
  emit(xterm::kResetAttributes);
  terminal_attribute_ = -1;
  if (anchored_) terminal_cursor_.reset();
  const CursorPosition at = clamped(position_);
  move_terminal_cursor(at.row, at.column);
  emit(xterm::kDefaultCursor);
  emit(xterm::kShowCursor);
  cursor_cell_ = at;
  terminal_.flush();
  engaged_ = false;
}

void Console::place_visible_cursor() {
  move_terminal_cursor(cursor_cell_.row, cursor_cell_.column);
}

// After the program was stopped and went on, or its window changed its size:
// the whole screen again.
void Console::redraw() {
  if (!engaged_ || outside_command_ || handed_back_ || mode_ != OutputMode::kScreen) return;
  refresh_visible_size();
  draw_whole_screen();
  terminal_.flush();
}

void Console::refresh_visible_size() {
  if (terminal_.present()) window_ = terminal_.size();
}

int Console::scroll_bottom() const { return std::min(rows_ - 1, window_.rows); }

}  // namespace querno
