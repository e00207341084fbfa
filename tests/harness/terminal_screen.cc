/*
 * Feeds the same bytes to two libvterm instances: one emulates the terminal and holds the cells,
 * the other merely parses, so that the scroll region can be followed from the control sequences.
 * Bells, cursor properties, scrolled-off rows and replies come back through C callbacks that run
 * inside feed and update the TerminalScreen, so its state is current when feed returns. The
 * readers take 1-based positions and convert them to libvterm's 0-based ones, and colours are
 * turned back into palette indices.
 */
#include "tests/harness/terminal_screen.h"

#include <algorithm>
#include <stdexcept>

#include <vterm.h>

namespace querno::testing {
namespace {

// The branches write the leading bytes and the last line adds the final continuation byte, which
// ASCII does not have, hence the early return. U+2588 takes the middle branch: E2, then 96, then
// 88 at the end.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
    return;
  }
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// The text of one libvterm cell: "" for the right half of a wide character,
// " " for an empty cell.
std::string cell_text(const VTermScreenCell& cell) {
  // libvterm marks the right half of a wide character with -1; it must be caught here or it would
  // be encoded as a character.
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return "";
  if (cell.chars[0] == 0) return " ";
  std::string text;
  // A zero ends the list only when the cell is not full, so the array size has to bound the loop
  // as well.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    append_utf8(text, cell.chars[i]);
  }
  return text;
}

bool same_rgb(const VTermColor& a, const VTermColor& b) {
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

// Maps a libvterm colour to a palette index (see Cell).
int palette_index(VTermState* state, const VTermColor& colour, bool foreground) {
  // This test comes first because a default colour also carries a concrete colour value, which
  // could otherwise be taken for a palette entry.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  // Searches upwards, so when entries share an RGB value the lowest index is returned.
  for (int index = 0; index < 256; ++index) {
    VTermColor entry;
    vterm_state_get_palette_color(state, index, &entry);
    vterm_state_convert_color_to_rgb(state, &entry);
    if (same_rgb(entry, colour)) return index;
  }
  return kUnmatchedColour;
}

CursorShape shape_of(int value) {
  if (value == VTERM_PROP_CURSORSHAPE_UNDERLINE) return CursorShape::kUnderline;
  if (value == VTERM_PROP_CURSORSHAPE_BAR_LEFT) return CursorShape::kBar;
  return CursorShape::kBlock;
}

}  // namespace

// libvterm's C callbacks, forwarding to the TerminalScreen in `user`.
struct ScreenCallbacks {
  static TerminalScreen& self(void* user) { return *static_cast<TerminalScreen*>(user); }

  // VTermValue is a union and prop tells which member counts, so both readings are passed on and
  // set_property uses the fitting one.
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    self(user).set_property(prop, val->number, val->boolean != 0);
    return 1;
  }
  static int bell(void* user) {
    ++self(user).bell_count_;
    return 1;
  }
  // The handler runs in the middle of feed, while libvterm is still parsing. The view points at
  // libvterm's bytes, so a handler must copy what it wants to keep.
  static void output(const char* bytes, size_t length, void* user) {
    auto& screen = self(user);
    if (screen.reply_handler_) screen.reply_handler_(std::string_view(bytes, length));
  }
  static int csi(const char* leader, const long args[], int argcount, const char* intermed,
                 char command, void* user) {
    self(user).track_csi(leader, args, argcount, intermed, command);
    return 1;
  }
  static int sb_pushline(int columns, const VTermScreenCell* cells, void* user) {
    std::string text;
    for (int column = 0; column < columns; ++column) text += cell_text(cells[column]);
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased. row_text and screen_text rely on the same.
    text.erase(text.find_last_not_of(' ') + 1);
    self(user).scrollback_.push_back(std::move(text));
    return 1;
  }
  static int escape(const char* bytes, size_t length, void* user) {
    if (length == 1 && bytes[0] == 'c') self(user).reset_scroll_region();
    return 1;
  }
};

namespace {

// The null entries are events nobody needs here, since cells and the cursor position are read on
// demand. Without sb_popline a taller screen takes no rows back from the scrollback.
const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &ScreenCallbacks::settermprop,
    .bell = &ScreenCallbacks::bell,
    .resize = nullptr,
    .sb_pushline = &ScreenCallbacks::sb_pushline,
    .sb_popline = nullptr,
};

const VTermParserCallbacks kTrackerCallbacks = {
    .text = nullptr,
    .control = nullptr,
    .escape = &ScreenCallbacks::escape,
    .csi = &ScreenCallbacks::csi,
    .osc = nullptr,
    .dcs = nullptr,
    .resize = nullptr,
};

}  // namespace

TerminalScreen::TerminalScreen(int rows, int columns)
    : rows_(rows), columns_(columns), scroll_region_{1, rows} {
  vt_ = vterm_new(rows, columns);
  tracker_ = vterm_new(rows, columns);
  // The destructor does not run when a constructor throws, so whichever instance was created is
  // freed here.
  if (vt_ == nullptr || tracker_ == nullptr) {
    if (vt_ != nullptr) vterm_free(vt_);
    if (tracker_ != nullptr) vterm_free(tracker_);
    throw std::runtime_error("vterm_new failed");
  }
  vterm_set_utf8(vt_, 1);
  vterm_set_utf8(tracker_, 1);
  vterm_output_set_callback(vt_, &ScreenCallbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  // The callbacks go in before the reset, so that the cursor properties it announces reach
  // set_property.
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // On vt_ the parser callbacks belong to libvterm's own state layer, and replacing them would cut
  // the emulator off from its input. That is why the scroll region needs a second instance.
  vterm_parser_set_callbacks(tracker_, &kTrackerCallbacks, this);
}

TerminalScreen::~TerminalScreen() {
  vterm_free(vt_);
  vterm_free(tracker_);
}

void TerminalScreen::resize(int rows, int columns) {
  vterm_set_size(vt_, rows, columns);
  vterm_set_size(tracker_, rows, columns);
  vterm_screen_flush_damage(screen_);
  // The new size must be stored before the reset below, which takes rows_ as the bottom of the
  // region.
  rows_ = rows;
  columns_ = columns;
  reset_scroll_region();
}

void TerminalScreen::set_reply_handler(std::function<void(std::string_view)> handler) {
  reply_handler_ = std::move(handler);
}

void TerminalScreen::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  // The tracker goes first, so a reply handler called during the second write already sees the
  // scroll region as it is after all of bytes. Both parsers keep their state between calls, so a
  // sequence may be split across two feeds.
  vterm_input_write(tracker_, bytes.data(), bytes.size());
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

Cell TerminalScreen::cell(int row, int column) const {
  Cell result;
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return result;
  VTermScreenCell raw;
  if (vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw) == 0) return result;
  VTermState* state = vterm_obtain_state(vt_);
  result.text = cell_text(raw);
  result.foreground = palette_index(state, raw.fg, true);
  result.background = palette_index(state, raw.bg, false);
  result.bold = raw.attrs.bold != 0;
  result.underline = raw.attrs.underline != 0;
  result.italic = raw.attrs.italic != 0;
  result.blink = raw.attrs.blink != 0;
  result.reverse = raw.attrs.reverse != 0;
  return result;
}

std::string TerminalScreen::full_row_text(int row) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell raw;
    if (vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &raw) != 0) {
      text += cell_text(raw);
    }
  }
  return text;
}

std::string TerminalScreen::row_text(int row) const {
  std::string text = full_row_text(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TerminalScreen::screen_text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += row_text(row);
  }
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

Cursor TerminalScreen::cursor() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return Cursor{position.row + 1, position.col + 1, cursor_visible_, cursor_blinking_,
                cursor_shape_};
}

bool TerminalScreen::scroll_region_is_full() const {
  return scroll_region_.top == 1 && scroll_region_.bottom == rows_;
}

void TerminalScreen::set_property(int property, int int_value, bool bool_value) {
  if (property == VTERM_PROP_CURSORVISIBLE) cursor_visible_ = bool_value;
  if (property == VTERM_PROP_CURSORBLINK) cursor_blinking_ = bool_value;
  if (property == VTERM_PROP_CURSORSHAPE) cursor_shape_ = shape_of(int_value);
}

void TerminalScreen::track_csi(const char* leader, const long args[], int argcount,
                               const char* intermed, char command) {
  bool plain = leader == nullptr || leader[0] == '\0';
  bool no_intermediate = intermed == nullptr || intermed[0] == '\0';
  // A leader such as ? makes a different command: CSI ? 1 r must leave the region alone.
  if (command == 'r' && plain && no_intermediate) set_scroll_region(args, argcount);
  bool decstr = intermed != nullptr && std::string_view(intermed) == "!";
  if (command == 'p' && plain && decstr) reset_scroll_region();
}

void TerminalScreen::set_scroll_region(const long args[], int argcount) {
  long top = argcount < 1 || CSI_ARG_IS_MISSING(args[0]) ? 1 : CSI_ARG(args[0]);
  long bottom = argcount < 2 || CSI_ARG_IS_MISSING(args[1]) ? rows_ : CSI_ARG(args[1]);
  // With 25 rows, 3;99 becomes 3 to 25, while 9;4 stays reversed and falls into the reset below. A
  // region of a single row is kept.
  top = std::clamp<long>(top, 1, rows_);
  bottom = std::min<long>(bottom, rows_);
  if (bottom < top) {
    reset_scroll_region();
    return;
  }
  scroll_region_ = {static_cast<int>(top), static_cast<int>(bottom)};
}

}  // namespace querno::testing
