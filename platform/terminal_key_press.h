// A key of the PC keyboard, as the decoding of the terminal's key sequences
// gives it.
#pragma once

#include <string>

namespace querno::platform {

enum class KeyName {
  kCharacter,  // a key that gives `character`
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPageUp,
  kPageDown,
  kFunction,  // F`function`
  kBackTab,   // Shift-Tab
  kOther,     // a key without a meaning on the PC keyboard
};

struct KeyPress {
  KeyName name = KeyName::kCharacter;
  unsigned char character = 0;  // kCharacter: the character, code page 437
  int function = 0;             // kFunction: 1 to 12
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// The bytes that one terminal sends for one key.
struct KeySequence {
  std::string bytes;
  KeyPress key;
  friend bool operator==(const KeySequence&, const KeySequence&) = default;
};

}  // namespace querno::platform
