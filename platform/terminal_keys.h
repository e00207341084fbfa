// Keys of the terminal: the bytes that an xterm-compatible terminal sends in
// raw mode, decoded into the keys of a PC keyboard.
//
// Decoding rules:
//  - CSI sequences (ESC [ ...) and SS3 sequences (ESC O ...) give the cursor
//    keys, Home, End, Ins, Del, PgUp, PgDn and F1 to F12. A modifier parameter
//    m (CSI 1;m A, CSI 3;m ~) carries m - 1 = Shift 1 + Alt 2 + Ctrl 4 (+ Meta
//    8, taken as Alt). CSI 1~/7~ are Home and CSI 4~/8~ End, as some terminals
//    send them; ESC [ [ A..E are F1 to F5 of the Linux console; CSI Z is
//    Shift-Tab.
//  - A cursor-position report (CSI row;col R) is never a key, whatever its
//    numbers. Some terminals send F3 with a modifier as CSI 1;m R, which
//    cannot be told apart from a report for row 1; such a key is dropped. F3
//    with a modifier in the CSI 13;m ~ form is decoded.
//  - Other replies of the terminal (CSI with a private marker ? < = >, the
//    focus events CSI I and CSI O, the paste brackets CSI 200~ and 201~) are
//    no keys either. Any other complete sequence is a key without a character.
//  - Only ESC [ and ESC O begin a sequence (and the sequences of the
//    terminal's terminfo entry, which TerminalKeys tries first). An ESC
//    followed by any other byte is the Esc key, and that byte a key of its
//    own; so is an ESC [ or ESC O that nothing completes. A lone ESC is the
//    Esc key once kEscapeTimeout passes without a further byte.
//  - DEL (127) is the Backspace key, character 8: most terminals send it for
//    Backspace.
//  - A line feed (10) is the Enter key, character 13: the terminal's own
//    mode turns Enter into one for keys typed before the program takes the
//    terminal, or while an outside command has it.
//  - On a UTF-8 terminal, a character that has a glyph in code page 437 at 128
//    and above gives that byte; other characters are keys without a character.
//    On other terminals bytes of 128 and above are characters as they are.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"
#include "platform/terminal_key_press.h"

namespace querno::platform {

// The result of decoding the bytes at the start of a buffer.
struct DecodedKey {
  enum class Kind {
    kKey,         // `key`, made of the first `length` bytes
    kNoKey,       // the first `length` bytes are a reply or report: drop them
    kIncomplete,  // the bytes may be the start of a longer sequence
  };
  Kind kind = Kind::kIncomplete;
  KeyPress key;
  std::size_t length = 0;
};

// A named key with the modifiers of an xterm modifier parameter `modifier`
// (1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8, Meta taken as Alt; 0 or 1 for
// none), and F`function` for kFunction.
KeyPress named_key(KeyName name, int modifier, int function = 0);

// Decodes the first key of `bytes`. With `more_may_follow` false the bytes
// are all there will be, so the result is never kIncomplete for bytes that
// are not empty. `utf8` tells how bytes of 128 and above are read.
DecodedKey decode_key(std::string_view bytes, bool more_may_follow, bool utf8);

// Reads keys from a terminal in raw mode. The key sequences of the terminal's
// traits come first: a sequence that one of them starts with is that key
// (the longest one wins), and the start of one of them waits for more bytes;
// all other bytes are decoded by decode_key.
class TerminalKeys {
 public:
  // How long a sequence may pause between two of its bytes; a lone ESC is
  // the Esc key after this time.
  static constexpr std::chrono::milliseconds kEscapeTimeout{50};

  explicit TerminalKeys(Terminal& terminal)
      : terminal_(terminal), sequences_(terminal.traits().keys) {}

  // Waits for the next key, without a time limit. nullopt when the terminal
  // has gone (a read gives nothing without a time-out).
  std::optional<KeyPress> read_key();
  // True when a whole key has arrived and read_key() would give it at once.
  // Never waits; takes no more of the waiting bytes than that answer needs.
  bool key_waiting();
  // Drops every byte typed so far, those already taken from the terminal too.
  void discard_input();

 private:
  // Drops the replies at the start of pending_; gives the decoded front.
  DecodedKey decode_front(bool more_may_follow);
  // The front of pending_ by the terminal's own sequences; kNoKey with
  // length 0 when none of them applies.
  DecodedKey decode_by_sequences(bool more_may_follow) const;
  KeyPress take(const DecodedKey& decoded);

  Terminal& terminal_;
  const std::vector<KeySequence>& sequences_;
  std::string pending_;
};

}  // namespace querno::platform
