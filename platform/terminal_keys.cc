#include "platform/terminal_keys.h"

#include <array>
#include <vector>

#include "platform/cp437.h"

namespace querno::platform {
namespace {

using Kind = DecodedKey::Kind;

constexpr unsigned char kEscape = 27;
constexpr unsigned char kDel = 127;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kEnter = 13;
// An unfinished CSI sequence that reaches this many bytes is dropped instead of waited for, so
// endless parameter bytes cannot grow the buffer without limit.
constexpr std::size_t kLongestSequence = 32;

DecodedKey key_of(const KeyPress& key, std::size_t length) { return {Kind::kKey, key, length}; }
DecodedKey no_key(std::size_t length) { return {Kind::kNoKey, {}, length}; }
DecodedKey incomplete() { return {}; }

KeyPress character_key(unsigned char character) {
  KeyPress key;
  key.character = character;
  return key;
}

unsigned char at(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}

// The parameters of a control sequence: numbers separated by ';'. An empty
// parameter is 0. False when they hold anything else (':' sub-parameters).
bool parse_parameters(std::string_view text, std::vector<int>& numbers) {
  // Starting with one 0 means numbers[0] exists even for empty text. "1;5" gives {1, 5} and "1;"
  // gives {1, 0}.
  numbers.assign(1, 0);
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
      // Tested after each digit, so the next multiplication starts from 9999 at most and cannot
      // overflow.
      if (numbers.back() > 9999) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The key of CSI n ~ (VT220 numbering).
KeyPress tilde_key(int number, int modifier) {
  switch (number) {
    case 1:
    case 7:
      return named_key(KeyName::kHome, modifier);
    case 2:
      return named_key(KeyName::kInsert, modifier);
    case 3:
      return named_key(KeyName::kDelete, modifier);
    case 4:
    case 8:
      return named_key(KeyName::kEnd, modifier);
    case 5:
      return named_key(KeyName::kPageUp, modifier);
    case 6:
      return named_key(KeyName::kPageDown, modifier);
    default:
      break;
  }
  // F1..F5 are 11..15, F6..F10 17..21, F11 and F12 23 and 24.
  constexpr std::array<int, 12> kFunctionNumbers = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (std::size_t i = 0; i < kFunctionNumbers.size(); ++i) {
    if (kFunctionNumbers[i] == number) {
      return named_key(KeyName::kFunction, modifier, static_cast<int>(i) + 1);
    }
  }
  // rxvt and the Linux console go on with F3..F10 and Shift: 25, 26, 28,
  // 29 and 31..34 (their Shift-F1 and Shift-F2 are the numbers of F11, F12).
  constexpr std::array<int, 8> kShiftedNumbers = {25, 26, 28, 29, 31, 32, 33, 34};
  for (std::size_t i = 0; i < kShiftedNumbers.size(); ++i) {
    if (kShiftedNumbers[i] == number) {
      const int with_shift = ((modifier > 1 ? modifier - 1 : 0) | 1) + 1;
      return named_key(KeyName::kFunction, with_shift, static_cast<int>(i) + 3);
    }
  }
  return named_key(KeyName::kOther, 0);
}

// The key of a final byte shared by CSI 1;m X and SS3 X; kOther for none.
KeyPress letter_key(unsigned char final_byte, int modifier) {
  switch (final_byte) {
    case 'A':
      return named_key(KeyName::kUp, modifier);
    case 'B':
      return named_key(KeyName::kDown, modifier);
    case 'C':
      return named_key(KeyName::kRight, modifier);
    case 'D':
      return named_key(KeyName::kLeft, modifier);
    case 'H':
      return named_key(KeyName::kHome, modifier);
    case 'F':
      return named_key(KeyName::kEnd, modifier);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // 'P' gives F1 and 'S' F4. 'R' gets here only from SS3, because decode_csi() drops CSI R as
      // a report.
      return named_key(KeyName::kFunction, modifier, final_byte - 'P' + 1);
    case 'Z':
      return named_key(KeyName::kBackTab, modifier);
    default:
      return named_key(KeyName::kOther, 0);
  }
}

// The modifier parameter that an rxvt-style ending of CSI n gives: "~" none,
// "$" Shift, "^" Ctrl, "@" Ctrl-Shift; 0 for any other byte.
int rxvt_modifier(unsigned char final_byte) {
  switch (final_byte) {
    case '~':
      return 1;
    case '$':
      return 2;
    case '^':
      return 5;
    case '@':
      return 6;
    default:
      return 0;
  }
}

// The arrow of a lower-case final byte a..d (Up, Down, Right, Left), which
// rxvt sends with Shift (CSI a) and Ctrl (SS3 a); kOther for any other byte.
KeyName rxvt_arrow(unsigned char final_byte) {
  switch (final_byte) {
    case 'a':
      return KeyName::kUp;
    case 'b':
      return KeyName::kDown;
    case 'c':
      return KeyName::kRight;
    case 'd':
      return KeyName::kLeft;
    default:
      return KeyName::kOther;
  }
}

// True for the final bytes of the terminal's replies: cursor-position and
// status reports, device attributes, window reports.
bool is_reply_final(unsigned char final_byte) {
  return final_byte == 'R' || final_byte == 'n' || final_byte == 'c' || final_byte == 't';
}

// `bytes` starts with ESC [ [: the F1..F5 keys of the Linux console.
DecodedKey decode_linux_function_key(std::string_view bytes, bool more_may_follow) {
  if (bytes.size() < 4) return more_may_follow ? incomplete() : no_key(bytes.size());
  const unsigned char letter = at(bytes, 3);
  if (letter >= 'A' && letter <= 'E') {
    return key_of(named_key(KeyName::kFunction, 0, letter - 'A' + 1), 4);
  }
  // Drops only the three-byte prefix; the fourth byte stays and is decoded as the start of
  // whatever comes next.
  return no_key(3);
}

// `bytes` starts with ESC [.
DecodedKey decode_csi(std::string_view bytes, bool more_may_follow) {
  if (bytes.size() > 2 && bytes[2] == '[') return decode_linux_function_key(bytes, more_may_follow);
  std::size_t end = 2;
  bool reply = end < bytes.size() && at(bytes, end) >= 0x3C && at(bytes, end) <= 0x3F;
  if (reply) ++end;
  const std::size_t parameters_start = end;
  while (end < bytes.size() && at(bytes, end) >= 0x30 && at(bytes, end) <= 0x3F) ++end;
  const std::size_t parameters_end = end;
  // rxvt ends a key with Shift in "$", which would otherwise be an
  // intermediate byte: CSI 7 $ is Shift-Home.
  const bool shift_ending = !reply && end < bytes.size() && at(bytes, end) == '$';
  if (!shift_ending) {
    while (end < bytes.size() && at(bytes, end) >= 0x20 && at(bytes, end) <= 0x2F) ++end;
  }
  reply = reply || end != parameters_end;
  if (end == bytes.size()) {
    if (more_may_follow && end < kLongestSequence) return incomplete();
    if (end == 2) return key_of(character_key(kEscape), 1);
    return no_key(end);
  }
  const unsigned char final_byte = at(bytes, end);
  const std::size_t length = end + 1;
  if (final_byte < 0x20 || final_byte > 0x7E || (final_byte < 0x40 && !shift_ending)) {
    return no_key(end);  // broken off
  }
  std::vector<int> numbers;
  const std::string_view text = bytes.substr(parameters_start, parameters_end - parameters_start);
  if (!reply && text.empty() && rxvt_arrow(final_byte) != KeyName::kOther) {
    return key_of(named_key(rxvt_arrow(final_byte), 2), length);
  }
  if (reply || is_reply_final(final_byte)) return no_key(length);
  if ((final_byte == 'I' || final_byte == 'O') && text.empty()) return no_key(length);  // focus
  if (!parse_parameters(text, numbers)) return key_of(named_key(KeyName::kOther, 0), length);
  const int modifier = numbers.size() > 1 ? numbers[1] : 0;
  const int ending = rxvt_modifier(final_byte);
  if (ending == 0) return key_of(letter_key(final_byte, modifier), length);
  if (numbers[0] == 200 || numbers[0] == 201) return no_key(length);  // paste brackets
  return key_of(tilde_key(numbers[0], ending == 1 ? modifier : ending), length);
}

// `bytes` starts with ESC O. Some terminals put a modifier digit before the
// final byte (ESC O 5 A).
DecodedKey decode_ss3(std::string_view bytes, bool more_may_follow) {
  std::size_t end = 2;
  int modifier = 0;
  if (end < bytes.size() && at(bytes, end) >= '1' && at(bytes, end) <= '9') {
    modifier = at(bytes, end) - '0';
    ++end;
  }
  if (end == bytes.size()) {
    if (more_may_follow) return incomplete();
    return key_of(character_key(kEscape), 1);
  }
  const unsigned char final_byte = at(bytes, end);
  if (final_byte < 0x40 || final_byte > 0x7E) return key_of(character_key(kEscape), 1);
  if (final_byte == 'M') return key_of(character_key('\r'), end + 1);  // keypad Enter
  if (modifier == 0 && rxvt_arrow(final_byte) != KeyName::kOther) {
    return key_of(named_key(rxvt_arrow(final_byte), 5), end + 1);
  }
  return key_of(letter_key(final_byte, modifier), end + 1);
}

// `bytes` starts with ESC. Only ESC [ and ESC O begin a sequence here; before
// any other byte, and as the start of a sequence that nothing completes, the
// ESC is the Esc key, and the bytes after it are keys of their own.
DecodedKey decode_escape(std::string_view bytes, bool more_may_follow) {
  const DecodedKey esc = key_of(character_key(kEscape), 1);
  if (bytes.size() == 1) return more_may_follow ? incomplete() : esc;
  const unsigned char next = at(bytes, 1);
  if (next == '[') return decode_csi(bytes, more_may_follow);
  if (next == 'O') return decode_ss3(bytes, more_may_follow);
  return esc;
}

// The length of the UTF-8 sequence that starts with `lead`; 0 for a byte
// that cannot start one.
std::size_t utf8_length(unsigned char lead) {
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass the end of
  // Unicode.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code page 437 byte (128 and above) whose glyph is `sequence`; 0 for none.
unsigned char cp437_byte(std::string_view sequence) {
  for (int byte = 128; byte <= 255; ++byte) {
    // The search starts at 128, which leaves 0 free to mean that no glyph matches.
    if (cp437_glyph(static_cast<unsigned char>(byte)) == sequence) {
      return static_cast<unsigned char>(byte);
    }
  }
  return 0;
}

// `bytes` starts with a byte of 128 or above on a UTF-8 terminal.
DecodedKey decode_utf8(std::string_view bytes, bool more_may_follow) {
  const std::size_t length = utf8_length(at(bytes, 0));
  const KeyPress other = named_key(KeyName::kOther, 0);
  if (length == 0) return key_of(other, 1);
  // Checks each byte that is there before waiting for the next, so 0xC3 followed by 'a' gives
  // kOther for one byte at once and leaves the 'a' to be read.
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return more_may_follow ? incomplete() : key_of(other, 1);
    if ((at(bytes, i) & 0xC0) != 0x80) return key_of(other, 1);
  }
  const unsigned char byte = cp437_byte(bytes.substr(0, length));
  // The whole sequence is consumed, so a character without a glyph counts as one key, not as one
  // for each of its bytes.
  if (byte == 0) return key_of(other, length);
  return key_of(character_key(byte), length);
}

}  // namespace

KeyPress named_key(KeyName name, int modifier, int function) {
  KeyPress key;
  key.name = name;
  key.function = function;
  const int bits = modifier > 1 ? modifier - 1 : 0;
  key.shift = (bits & 1) != 0;
  key.alt = (bits & (2 | 8)) != 0;
  key.ctrl = (bits & 4) != 0;
  return key;
}

DecodedKey decode_key(std::string_view bytes, bool more_may_follow, bool utf8) {
  if (bytes.empty()) return incomplete();
  const unsigned char first = at(bytes, 0);
  if (first == kEscape) return decode_escape(bytes, more_may_follow);
  if (first == kDel) return key_of(character_key(kBackspace), 1);
  if (first == kLineFeed) return key_of(character_key(kEnter), 1);
  if (first >= 0x80 && utf8) return decode_utf8(bytes, more_may_follow);
  return key_of(character_key(first), 1);
}

DecodedKey TerminalKeys::decode_by_sequences(bool more_may_follow) const {
  DecodedKey best = no_key(0);
  for (const KeySequence& sequence : sequences_) {
    const std::string_view bytes = sequence.bytes;
    if (std::string_view(pending_).starts_with(bytes)) {
      if (bytes.size() > best.length) best = key_of(sequence.key, bytes.size());
    } else if (more_may_follow && bytes.starts_with(pending_)) {
      return incomplete();
    }
  }
  return best;
}

DecodedKey TerminalKeys::decode_front(bool more_may_follow) {
  for (;;) {
    if (pending_.empty()) return incomplete();
    if (DecodedKey known = decode_by_sequences(more_may_follow); known.kind != Kind::kNoKey) {
      return known;
    }
    DecodedKey decoded = decode_key(pending_, more_may_follow, terminal_.utf8());
    if (decoded.kind != DecodedKey::Kind::kNoKey) return decoded;
    pending_.erase(0, decoded.length);
  }
}

// `decoded` must come from the current pending_, because its length counts from the front of that
// buffer.
KeyPress TerminalKeys::take(const DecodedKey& decoded) {
  pending_.erase(0, decoded.length);
  return decoded.key;
}

std::optional<KeyPress> TerminalKeys::read_key() {
  for (;;) {
    DecodedKey decoded = decode_front(true);
    if (decoded.kind == DecodedKey::Kind::kKey) return take(decoded);
    std::optional<std::chrono::milliseconds> timeout;
    // Only a sequence already begun gets a time limit; with an empty buffer the read may wait for
    // as long as the user does.
    if (!pending_.empty()) timeout = kEscapeTimeout;
    const std::optional<unsigned char> byte = terminal_.read_byte(timeout);
    if (byte) {
      pending_.push_back(static_cast<char>(*byte));
      continue;
    }
    if (pending_.empty()) return std::nullopt;
    // The pause is over, so a lone ESC now becomes the Esc key. Bytes such as ESC [ 1 ; are
    // dropped instead, and the loop goes back to waiting.
    decoded = decode_front(false);
    if (decoded.kind == DecodedKey::Kind::kKey) return take(decoded);
  }
}

// A key that is found stays in pending_ for read_key(). A lone ESC gives false and stays there
// too, since only the time-out in read_key() can settle it.
bool TerminalKeys::key_waiting() {
  for (;;) {
    if (decode_front(true).kind == DecodedKey::Kind::kKey) return true;
    const std::optional<unsigned char> byte = terminal_.read_byte(std::chrono::milliseconds{0});
    if (!byte) return false;
    pending_.push_back(static_cast<char>(*byte));
  }
}

void TerminalKeys::discard_input() {
  pending_.clear();
  terminal_.discard_input();
}

}  // namespace querno::platform
