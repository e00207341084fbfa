// The line editor of prompt_line: edits one line of up to 255 characters on
// the screen until Enter, by the key table of key_decoder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "services/console.h"
#include "services/key_decoder.h"

namespace querno {

// The screen on which the editor shows the line. Positions are those of the
// console: column 1 to width + 1, where width + 1 means that the row is full.
class EditorScreen {
 public:
  virtual ~EditorScreen() = default;
  // Writes `character` as a character at the output position (a full row
  // first moves on to column 1 of the next row).
  virtual void show_char(std::uint8_t character) = 0;
  // One place left: from column 1 to the last column of the row above.
  virtual void move_left() = 0;
  virtual int column() const = 0;
  virtual int width() const = 0;
  virtual void show_cursor(CursorShape shape) = 0;
  virtual void hide_cursor() = 0;
  virtual void beep() = 0;
  // Switches the function-key line on or off.
  virtual void toggle_function_key_line() = 0;
  // Brings the real screen up to date before the editor waits.
  virtual void flush() = 0;
};

// Where the editor's keys come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key. nullopt when the input has ended.
  virtual std::optional<EditKey> next_key() = 0;
  // True when next_key() would give a key without waiting.
  virtual bool key_waiting() = 0;
};

struct EditedLine {
  enum class End {
    kAccepted,    // Enter
    kBreak,       // Ctrl-C: the screen cursor stands at the end of the line
    kInputEnded,  // the keys ended first: the screen cursor stands at the end
  };
  End end = End::kAccepted;
  std::string line;
  std::size_t cursor = 0;  // where the cursor stood when the editing ended
};

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 255;
  // Characters typed while the editor is busy are taken in up to this many at
  // a time, with one screen update for each group.
  static constexpr std::size_t kGroupSize = 16;

  LineEditor(EditorScreen& screen, KeySource& keys) : screen_(screen), keys_(keys) {}

  // Edits one new line, starting at the screen's output position, until
  // Enter, the break key or the end of the keys.
  EditedLine edit();

 private:
  // The next key; shows the cursor when it has to wait, after taking the
  // group in. nullopt when the keys have ended.
  std::optional<EditKey> next_key();
  // Acts on a key other than a typed character; true when it ends the line.
  bool act(const EditKey& key);
  void act_on_cursor_key(EditAction action);
  void act_on_editing_key(EditAction action);
  // Takes the type-ahead group into the line, or refuses it whole with a beep.
  void take_group();
  void type_now(std::string characters);
  void backspace();
  void move_cursor(std::size_t cursor);
  void word_left();
  void word_right();

  // Screen upkeep: the screen shows line_ from the start position on; the
  // screen's output position is the cell of line index shown_.
  void redraw_from(std::size_t first_changed);
  void move_screen_to(std::size_t index);
  void place_cursor();

  EditorScreen& screen_;
  KeySource& keys_;
  std::string line_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  std::string group_;
  std::size_t shown_ = 0;
  std::size_t drawn_ = 0;  // the length of the line as last drawn
};

}  // namespace querno
