#include "services/key_decoder.h"

#include <array>

namespace querno {
namespace {

using platform::KeyName;
using platform::KeyPress;

constexpr EditKey act(EditAction action) { return EditKey{action, 0}; }

// The meaning of each character below 32 when typed as a key.
constexpr std::array<EditAction, 32> kControlActions = {
    EditAction::kBeep,                   // 0 Ctrl-2
    EditAction::kType,                   // 1 Ctrl-A
    EditAction::kWordLeft,               // 2 Ctrl-B
    EditAction::kBreak,                  // 3 Ctrl-C
    EditAction::kType,                   // 4 Ctrl-D
    EditAction::kEraseToEnd,             // 5 Ctrl-E
    EditAction::kWordRight,              // 6 Ctrl-F
    EditAction::kBeep,                   // 7 Ctrl-G
    EditAction::kBackspace,              // 8 Backspace, Ctrl-H
    EditAction::kTab,                    // 9 Tab, Ctrl-I
    EditAction::kInsertOff,              // 10 Ctrl-J, Ctrl-Enter
    EditAction::kHome,                   // 11 Ctrl-K
    EditAction::kBeep,                   // 12 Ctrl-L
    EditAction::kEnter,                  // 13 Enter, Ctrl-M
    EditAction::kEnd,                    // 14 Ctrl-N
    EditAction::kType,                   // 15 Ctrl-O
    EditAction::kType,                   // 16 Ctrl-P
    EditAction::kType,                   // 17 Ctrl-Q
    EditAction::kToggleInsert,           // 18 Ctrl-R
    EditAction::kType,                   // 19 Ctrl-S
    EditAction::kToggleFunctionKeyLine,  // 20 Ctrl-T
    EditAction::kEraseLine,              // 21 Ctrl-U
    EditAction::kType,                   // 22 Ctrl-V
    EditAction::kType,                   // 23 Ctrl-W
    EditAction::kType,                   // 24 Ctrl-X
    EditAction::kType,                   // 25 Ctrl-Y
    EditAction::kType,                   // 26 Ctrl-Z
    EditAction::kEraseLine,              // 27 Esc
    EditAction::kRight,                  // 28 Ctrl-Backslash
    EditAction::kLeft,                   // 29 Ctrl-]
    EditAction::kBeep,                   // 30 Ctrl-^
    EditAction::kBeep,                   // 31 Ctrl-_
};

EditKey character_action(std::uint8_t character) {
  if (character >= 32) return EditKey{EditAction::kType, character};
  const EditAction action = kControlActions[character];
  if (action == EditAction::kType) return EditKey{action, character};
  return act(action);
}

bool is_letter_or_digit(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Alt with a letter, a digit, '-' or '=' beeps; with anything else it does
// nothing.
EditKey alt_character_action(std::uint8_t character) {
  if (is_letter_or_digit(character) || character == '-' || character == '=') {
    return act(EditAction::kBeep);
  }
  return act(EditAction::kNone);
}

// Ctrl with a cursor key: the word moves, Ctrl-End and the beeping
// Ctrl-Home, Ctrl-PgUp, Ctrl-PgDn; the other combinations do nothing.
EditKey ctrl_cursor_action(KeyName name) {
  switch (name) {
    case KeyName::kLeft:
      return act(EditAction::kWordLeft);
    case KeyName::kRight:
      return act(EditAction::kWordRight);
    case KeyName::kEnd:
      return act(EditAction::kEraseToEnd);
    case KeyName::kHome:
    case KeyName::kPageUp:
    case KeyName::kPageDown:
      return act(EditAction::kBeep);
    default:
      return act(EditAction::kNone);
  }
}

// A cursor key without Ctrl or Alt; Shift changes nothing.
EditKey cursor_action(KeyName name) {
  switch (name) {
    case KeyName::kLeft:
      return act(EditAction::kLeft);
    case KeyName::kRight:
      return act(EditAction::kRight);
    case KeyName::kHome:
      return act(EditAction::kHome);
    case KeyName::kEnd:
      return act(EditAction::kEnd);
    case KeyName::kInsert:
      return act(EditAction::kToggleInsert);
    case KeyName::kDelete:
      return act(EditAction::kDelete);
    default:
      return act(EditAction::kBeep);  // Up, Down, PgUp, PgDn
  }
}

}  // namespace

bool switches_insert_off(EditAction action) {
  return static_cast<int>(action) <= static_cast<int>(EditAction::kWordRight);
}

EditKey edit_key(const KeyPress& key) {
  switch (key.name) {
    case KeyName::kCharacter:
      if (key.alt) return alt_character_action(key.character);
      if (key.character == 253) return act(EditAction::kNone);
      return character_action(key.character);
    case KeyName::kFunction:
      if (key.shift || key.alt || key.ctrl) return act(EditAction::kBeep);
      return act(EditAction::kNone);
    case KeyName::kBackTab:
      return act(EditAction::kBeep);
    case KeyName::kOther:
      return act(EditAction::kNone);
    default:
      break;
  }
  if (key.alt) return act(EditAction::kNone);
  if (key.ctrl) return ctrl_cursor_action(key.name);
  return cursor_action(key.name);
}

EditKey edit_key_of_input_byte(std::uint8_t byte) {
  if (byte == 0) return EditKey{EditAction::kType, 254};
  return character_action(byte);
}

std::optional<std::uint8_t> key_character(const KeyPress& key) {
  if (key.name != KeyName::kCharacter || key.alt) return 0;
  if (key.character == 253) return std::nullopt;
  return key.character;
}

}  // namespace querno
