#include "services/console.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/visible_text.h"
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
// How long output may stay queued while commands run inside the program:
// the screen follows the run within this, and a fast run writes its lines
// in a few large pieces rather than one each.
constexpr std::chrono::milliseconds kFlushInterval{25};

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

// The screen's size: the window's, at least 8 x 3.
ScreenBuffer screen_for(platform::Terminal& terminal) {
  const platform::TerminalSize window =
      terminal.present() ? terminal.size() : platform::TerminalSize{};
  return ScreenBuffer(std::max(window.columns, kMinimumColumns),
                      std::max(window.rows, kMinimumRows));
}

}  // namespace

Console::Console(platform::Terminal& terminal, platform::StandardStreams& streams)
    : terminal_(terminal),
      streams_(streams),
      screen_(screen_for(terminal)),
      mirror_(terminal, screen_) {
  mode_ = streams_.output_is_console() ? OutputMode::kScreen : OutputMode::kRedirected;
  if (mode_ == OutputMode::kScreen && terminal_.present() && !terminal_.traits().addresses_cursor) {
    // Output as plain bytes, as when redirected, but on the terminal.
    mode_ = OutputMode::kRedirected;
    plain_terminal_ = true;
  }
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
  int rest = width() - (current - 1);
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
  if (screen_.function_key_line()) {
    clear_window();
    screen_.set_position({1, 1});
    draw_last_row();
    return;
  }
  const int in_use = rows_in_use();
  screen_.fill(attribute_);
  screen_.set_position({1, 1});
  // In redirected output the terminal is not the screen: it keeps what it
  // shows.
  if (mode_ == OutputMode::kScreen) mirror_.erase_screen(attribute_, in_use);
}

void Console::clear_screen(int mode) {
  if (mode < 0 || mode > 2) raise_error(codes::kIllegalFunctionCall);
  if (mode == 0) return clear_screen();
  begin(Sink::kOutput);
  if (mode == 2) {
    clear_window();
    screen_.set_position({1, 1});
  }
}

void Console::beep() {
  if (mode_ == OutputMode::kRedirected) {
    streams_.write_output(xterm::kBell);
    return;
  }
  touch_screen();
  mirror_.emit(xterm::kBell);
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
  bool fits = static_cast<int>(text.length()) <= width() - (position().column - 1);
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
  return to_screen(sink) ? position().column : column_counter_;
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
  screen_.move_left();
}

void Console::show_cursor(CursorShape shape) {
  touch_screen();
  mirror_.show_cursor(shape, screen_.clamped(position()));
}

void Console::hide_cursor() { mirror_.hide_cursor(); }

void Console::set_function_key_line(bool on) {
  begin(Sink::kOutput);
  screen_.set_function_key_line(on);
  draw_last_row();
}

void Console::begin_outside_command() {
  prepare_for_command();
  flush();
  mirror_.suspend_raw_mode();
}

void Console::prepare_for_command() {
  if (mode_ == OutputMode::kScreen) touch_screen();
  // The cursor must stand on a cell: a full row goes on on the next one.
  if (mirror_.engaged() && position().column > width()) screen_line_end();
  // What the command writes takes the notices' colours: the current ones,
  // as the cells it reaches do on a PC screen, unless they hide the text.
  mirror_.begin_command(
      notice_attribute_.value_or(hides_text(attribute_) ? kStartAttribute : attribute_),
      position());
}

void Console::end_outside_command() {
  mirror_.resume_raw_mode();
  take_position_after_command(Report::kAsk, std::nullopt);
}

void Console::take_position_after_command(Report report, std::optional<CursorPosition> known) {
  if (!mirror_.engaged()) return mirror_.end_command();
  // The window may have changed its size meanwhile. That is no reason to
  // draw the screen again, which would wipe out what the command wrote: the
  // redraw asked for is passed over while the command still counts as
  // running, and the report tells where things stand.
  mirror_.refresh_window_size();
  std::optional<CursorPosition> at = known;
  if (report == Report::kAsk && mode_ == OutputMode::kScreen) {
    at = mirror_.ask_position(kReportTimeout);
  }
  mirror_.end_command();
  if (at) {
    mirror_.anchor();
    screen_.set_position(screen_.clamped(*at));
  } else {
    // No answer: the command is taken to have ended its output with a line
    // end, and the program goes on at the start of a new line.
    float_on_fresh_line();
  }
  mirror_.set_up_terminal();
  if (position().row == rows()) screen_line_end();
}

void Console::begin_key_input() { mirror_.begin_key_input(); }

void Console::end_key_input() {
  if (mode_ == OutputMode::kRedirected && mirror_.engaged()) {
    mirror_.detach(screen_.clamped(position()));
  }
  flush();
  mirror_.end_key_input();
}

void Console::begin_inside_command() {
  inside_ = InsideCommand::kQuiet;
  if (std::chrono::steady_clock::now() - last_flush_ >= kFlushInterval) flush();
}

bool Console::shows(int fd) {
  // Once handed back, the console shows nothing any more.
  if (mode_ != OutputMode::kScreen || mirror_.state() == MirrorState::kHandedBack) return false;
  return fd == 1 || (fd == 2 && streams_.error_is_console());
}

void Console::write_command_output(std::string_view bytes) {
  if (inside_ == InsideCommand::kQuiet || inside_ == InsideCommand::kFlushed) {
    // The terminal as for an outside command, but in the program's own mode,
    // which differs only in its input: the output comes out the same, and
    // no key typed meanwhile is echoed or taken.
    prepare_for_command();
    inside_ = InsideCommand::kWriting;
    tracker_.reset();
    // Where the rows are not known, a report would be needed to go on from
    // the command's last row; without one the output goes on from a fresh
    // line.
    if (mirror_.anchored()) {
      tracked_window_ = mirror_.window();
      tracker_.emplace(mirror_.visible(position()), tracked_window_, terminal_.utf8());
    }
  }
  mirror_.emit(bytes);
  if (tracker_) tracker_->feed(bytes);
  flush();
}

void Console::flush_for_command() {
  if (inside_ != InsideCommand::kQuiet) return;
  flush();
  inside_ = InsideCommand::kFlushed;
}

void Console::hand_over_to_program() {
  if (inside_ == InsideCommand::kQuiet || inside_ == InsideCommand::kFlushed) {
    prepare_for_command();
  }
  flush();
  mirror_.suspend_raw_mode();
  inside_ = InsideCommand::kHandedOver;
}

void Console::end_inside_command() {
  const InsideCommand was = std::exchange(inside_, InsideCommand::kNone);
  if (was == InsideCommand::kHandedOver) return end_outside_command();
  if (was != InsideCommand::kWriting) return;
  if (!mirror_.anchored()) return take_position_after_command(Report::kNone, std::nullopt);
  // The terminal is asked only when its cursor cannot be known: text that
  // terminals show differently, or a window that changed its size.
  const std::optional<CursorPosition> tracked = tracker_->position();
  mirror_.refresh_window_size();
  const bool same_window = mirror_.window().columns == tracked_window_.columns &&
                           mirror_.window().rows == tracked_window_.rows;
  if (tracked && same_window) return take_position_after_command(Report::kNone, tracked);
  take_position_after_command(Report::kAsk, std::nullopt);
}

void Console::write_notice(std::string_view line) {
  const std::string bytes = "querno: " + platform::visible_text(line) + "\n";
  begin_inside_command();
  if (shows(2)) {
    write_command_output(bytes);
  } else {
    flush_for_command();
    streams_.write_error(bytes);
  }
  end_inside_command();
}

void Console::set_notice_colour(std::optional<int> foreground) {
  notice_attribute_.reset();
  if (foreground) notice_attribute_ = attribute_of(*foreground, 0);
}

void Console::hand_back() {
  if (mirror_.state() == MirrorState::kHandedBack) return;
  if (screen_.function_key_line()) set_function_key_line(false);
  mirror_.hand_back(screen_.clamped(position()));
  flush();
  mirror_.leave_raw_mode();
}

void Console::flush() {
  mirror_.flush();
  streams_.flush_output();
  last_flush_ = std::chrono::steady_clock::now();
}

void Console::flush_as_queued() {
  terminal_.flush();
  streams_.flush_output();
}

// --- The screen side ---------------------------------------------------------

void Console::begin(Sink sink) {
  // In redirected output only the screen sink (the echo) reaches the
  // terminal; the other operations keep to the in-memory screen.
  if (to_screen(sink)) touch_screen();
}

void Console::touch_screen() {
  if (mirror_.state() == MirrorState::kDetached && !plain_terminal_) engage();
  if (!start_scroll_pending_) return;
  start_scroll_pending_ = false;
  scroll_window(kStartAttribute);
}

void Console::engage() {
  const std::optional<CursorPosition> start =
      mirror_.engage(mode_ == OutputMode::kScreen, kFirstReportTimeout);
  if (start) {
    mirror_.anchor();
    CursorPosition at = screen_.clamped(*start);
    if (at.row == rows()) {
      at.row = rows() - 1;
      start_scroll_pending_ = true;
    }
    screen_.set_position(at);
  } else {
    float_on_fresh_line();
  }
  mirror_.set_up_terminal();
}

void Console::put_char(std::uint8_t character) {
  if (position().column > width()) screen_line_end();
  const CursorPosition at = position();
  screen_.put(character, attribute_);
  mirror_.mirror_cells(at.row, at.column, 1);
}

// `bytes` fits in the rest of the row and holds no control character.
void Console::put_run(std::string_view bytes) {
  if (bytes.empty()) return;
  const CursorPosition at = position();
  screen_.put_run(bytes, attribute_);
  mirror_.mirror_cells(at.row, at.column, static_cast<int>(bytes.size()));
}

void Console::act_on_control(std::uint8_t character) {
  switch (character) {
    case 7:
      return beep();
    case 9:
      do {
        put_char(' ');
      } while ((position().column - 1) % kTabWidth != 0);
      return;
    case 10:
    case 13:
      return screen_line_end();
    case 12:
      return clear_screen();
    default:
      screen_.apply_move(character);
      return;
  }
}

void Console::screen_line_end() {
  if (screen_.line_end(attribute_)) mirror_.mirror_scroll(attribute_);
}

void Console::scroll_window(std::uint8_t blank_attribute) {
  screen_.scroll_window(blank_attribute);
  mirror_.mirror_scroll(blank_attribute);
}

void Console::clear_window() {
  const int in_use = rows_in_use();
  screen_.clear_window(attribute_);
  if (mode_ == OutputMode::kScreen) mirror_.erase_window(attribute_, in_use);
}

int Console::rows_in_use() const {
  const CursorPosition at = position();
  return std::max(at.column > 1 ? at.row : at.row - 1, screen_.last_row_shown());
}

// Draws the function-key line on the last row when it is on, and blanks the
// row when it is off, in the current colours.
void Console::draw_last_row() {
  screen_.draw_last_row(attribute_);
  if (mode_ == OutputMode::kScreen) mirror_.mirror_cells(rows(), 1, width());
}

void Console::float_on_fresh_line() {
  if (position().column != 1) screen_.line_end(attribute_);
  mirror_.float_on_fresh_line(position().row);
}

// After the program was stopped and went on, or its window changed its size:
// the whole screen again.
void Console::redraw() {
  if (mode_ == OutputMode::kScreen) mirror_.redraw();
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

}  // namespace querno
