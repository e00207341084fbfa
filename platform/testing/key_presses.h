// For tests: short ways to write the keys that the decoder gives.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/terminal_keys.h"

namespace querno::platform {

// A key that gives `character`, with Alt when `alt`.
inline KeyPress ch(std::uint8_t character, bool alt = false) {
  KeyPress key;
  key.character = character;
  key.alt = alt;
  return key;
}

// A named key; `modifiers` holds any of 's' (Shift), 'a' (Alt), 'c' (Ctrl).
inline KeyPress named(KeyName name, std::string_view modifiers = "", int function = 0) {
  KeyPress key;
  key.name = name;
  key.function = function;
  key.shift = modifiers.find('s') != std::string_view::npos;
  key.alt = modifiers.find('a') != std::string_view::npos;
  key.ctrl = modifiers.find('c') != std::string_view::npos;
  return key;
}

// Function key F`number`.
inline KeyPress fn(int number, std::string_view modifiers = "") {
  return named(KeyName::kFunction, modifiers, number);
}

}  // namespace querno::platform
