// What a key means to the line editor and to read_key: the key table of the
// line editor, for keys of the terminal and for bytes of redirected input.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/terminal_keys.h"

namespace querno {

enum class EditAction {
  // The keys that switch insert mode off before they act, Enter to WordRight.
  kEnter,
  kBreak,
  kLeft,
  kRight,  // at the end of the line a blank is typed
  kHome,
  kEnd,
  kEraseLine,
  kEraseToEnd,
  kInsertOff,  // Ctrl-J, Ctrl-Enter: nothing but insert mode off
  kWordLeft,
  kWordRight,
  // Keys that leave insert mode as it is.
  kBackspace,
  kDelete,
  kTab,
  kToggleInsert,
  kToggleFunctionKeyLine,
  kType,  // types `character`
  kBeep,
  kNone,
};

struct EditKey {
  EditAction action = EditAction::kNone;
  std::uint8_t character = 0;  // kType only
  friend bool operator==(const EditKey&, const EditKey&) = default;
};

// True for the actions that switch insert mode off before they act.
bool switches_insert_off(EditAction action);

// The editor's meaning of a key of the terminal. The character 253 has none.
EditKey edit_key(const platform::KeyPress& key);

// The editor's meaning of a byte of redirected standard input: the key that
// gives that character, except that 253 is typed and 0 is typed as 254.
EditKey edit_key_of_input_byte(std::uint8_t byte);

// The character that read_key gives for a key of the terminal: its
// character, or 0 for a key without one (Alt keys included). nullopt for the
// character 253, which read_key passes over.
std::optional<std::uint8_t> key_character(const platform::KeyPress& key);

}  // namespace querno
