/*
 * Edits one line of input and keeps the screen in step with it. Typed characters gather in group_
 * and enter line_ together when the group is full, another kind of key comes or no key is waiting.
 * Beside cursor_, the position in the line, shown_ is the index at which the screen cursor stands
 * and drawn_ the number of the line's characters on the screen. A change to line_ must be followed
 * by redraw_from, or these two no longer match the screen.
 */
#include "services/line_editor.h"

#include <algorithm>
#include <utility>

namespace querno {
namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::size_t kTabWidth = 8;

bool is_word_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

EditedLine LineEditor::edit() {
  line_.clear();
  group_.clear();
  // Index 0 is where the screen cursor stands now, so the prompt must be written before.
  cursor_ = shown_ = drawn_ = 0;
  insert_ = false;
  // A prompt that filled its row: the line starts on the next one.
  if (screen_.column() > screen_.width()) place_cursor();
  for (;;) {
    const std::optional<EditKey> key = next_key();
    if (!key) {
      take_group();
      move_cursor(line_.size());
      return {EditedLine::End::kInputEnded, line_, cursor_};
    }
    if (key->action == EditAction::kType) {
      if (group_.size() == kGroupSize) take_group();
      group_.push_back(static_cast<char>(key->character));
      continue;
    }
    // Keys move and erase by cursor_ and line_, so the pending characters must be in the line
    // first.
    take_group();
    if (act(*key)) {
      const auto end =
          key->action == EditAction::kEnter ? EditedLine::End::kAccepted : EditedLine::End::kBreak;
      return {end, line_, cursor_};
    }
  }
}

// Waiting keys are taken at once, without showing the cursor. Before a read that may block, the
// pending group is drawn and the screen flushed, so the user sees what was typed.
std::optional<EditKey> LineEditor::next_key() {
  if (keys_.key_waiting()) return keys_.next_key();
  take_group();
  screen_.show_cursor(insert_ ? CursorShape::kInsert : CursorShape::kNormal);
  screen_.flush();
  std::optional<EditKey> key = keys_.next_key();
  screen_.hide_cursor();
  return key;
}

bool LineEditor::act(const EditKey& key) {
  if (switches_insert_off(key.action)) insert_ = false;
  switch (key.action) {
    case EditAction::kEnter:
      return true;
    // Output after the break then follows the whole text. Enter leaves the cursor alone because
    // edit() returns its position.
    case EditAction::kBreak:
      move_cursor(line_.size());
      return true;
    case EditAction::kToggleInsert:
      insert_ = !insert_;
      return false;
    case EditAction::kToggleFunctionKeyLine:
      screen_.toggle_function_key_line();
      return false;
    case EditAction::kBeep:
      screen_.beep();
      return false;
    case EditAction::kInsertOff:
    case EditAction::kNone:
    case EditAction::kType:
      return false;
    default:
      break;
  }
  act_on_cursor_key(key.action);
  act_on_editing_key(key.action);
  return false;
}

void LineEditor::act_on_cursor_key(EditAction action) {
  switch (action) {
    case EditAction::kLeft:
      if (cursor_ > 0) move_cursor(cursor_ - 1);
      return;
    case EditAction::kRight:
      if (cursor_ < line_.size()) return move_cursor(cursor_ + 1);
      return type_now(" ");
    case EditAction::kHome:
      return move_cursor(0);
    case EditAction::kEnd:
      return move_cursor(line_.size());
    case EditAction::kWordLeft:
      return word_left();
    case EditAction::kWordRight:
      return word_right();
    default:
      return;
  }
}

void LineEditor::act_on_editing_key(EditAction action) {
  switch (action) {
    case EditAction::kEraseLine:
      line_.clear();
      cursor_ = 0;
      return redraw_from(0);
    case EditAction::kEraseToEnd:
      line_.erase(cursor_);
      return redraw_from(cursor_);
    case EditAction::kBackspace:
      return backspace();
    case EditAction::kDelete:
      if (cursor_ == line_.size()) return;
      line_.erase(cursor_, 1);
      return redraw_from(cursor_);
    case EditAction::kTab:
      // Tab stops count from the start of the line, not of the row: cursor 3 gives 5 blanks,
      // cursor 8 gives 8.
      return type_now(std::string(kTabWidth - cursor_ % kTabWidth, static_cast<char>(kBlank)));
    default:
      return;
  }
}

void LineEditor::take_group() {
  if (group_.empty()) return;
  // Overwriting lengthens the line only past its end: 3 characters at cursor 4 of a line of 10
  // leave max(10, 7) = 10.
  const std::size_t length =
      insert_ ? line_.size() + group_.size() : std::max(line_.size(), cursor_ + group_.size());
  if (length > kMaxLength) {
    group_.clear();
    screen_.beep();
    return;
  }
  const std::size_t first_changed = cursor_;
  if (insert_) {
    line_.insert(cursor_, group_);
  } else {
    line_.replace(cursor_, group_.size(), group_);
  }
  cursor_ += group_.size();
  group_.clear();
  redraw_from(first_changed);
}

// Replaces group_, so it must be empty; edit() sees to that before it calls act().
void LineEditor::type_now(std::string characters) {
  group_ = std::move(characters);
  take_group();
}

void LineEditor::backspace() {
  if (line_.empty()) return;
  // At the start of the line the character under the cursor goes.
  if (cursor_ > 0) --cursor_;
  line_.erase(cursor_, 1);
  redraw_from(cursor_);
}

void LineEditor::move_cursor(std::size_t cursor) {
  cursor_ = cursor;
  place_cursor();
}

// From b in "foo, bar" the first loop goes from 5 to 3 and the second to 0.
void LineEditor::word_left() {
  std::size_t cursor = cursor_;
  while (cursor > 0 && !is_word_character(line_[cursor - 1])) --cursor;
  while (cursor > 0 && is_word_character(line_[cursor - 1])) --cursor;
  move_cursor(cursor);
}

// Passes the word first and then the gap, to land on the next word's start: in "foo, bar" from 0
// to 3, then 5.
void LineEditor::word_right() {
  std::size_t cursor = cursor_;
  while (cursor < line_.size() && is_word_character(line_[cursor])) ++cursor;
  while (cursor < line_.size() && !is_word_character(line_[cursor])) ++cursor;
  move_cursor(cursor);
}

// Cutting "abcdef" to "ab" writes 6 - 2 = 4 blanks from index 2; shown_ is then 6, and
// place_cursor steps back to 2.
void LineEditor::redraw_from(std::size_t first_changed) {
  move_screen_to(first_changed);
  for (std::size_t i = first_changed; i < line_.size(); ++i) {
    screen_.show_char(static_cast<std::uint8_t>(line_[i]));
  }
  // Blank the cells that the line no longer covers.
  const std::size_t covered = std::max(drawn_, line_.size());
  for (std::size_t i = line_.size(); i < covered; ++i) screen_.show_char(kBlank);
  shown_ = covered;
  drawn_ = line_.size();
  place_cursor();
}

// Moving right writes the characters again, so index must not pass the end of line_.
void LineEditor::move_screen_to(std::size_t index) {
  for (; shown_ > index; --shown_) screen_.move_left();
  for (; shown_ < index; ++shown_) screen_.show_char(static_cast<std::uint8_t>(line_[shown_]));
}

void LineEditor::place_cursor() {
  move_screen_to(cursor_);
  if (screen_.column() <= screen_.width()) return;
  // The cursor's cell lies past the last column: it is column 1 of the next
  // row, and the character there (a blank at the end) is written again.
  const std::uint8_t under = cursor_ < line_.size() ? line_[cursor_] : kBlank;
  // The write and the step back cancel out, so shown_ stays unchanged.
  screen_.show_char(under);
  screen_.move_left();
}

}  // namespace querno
